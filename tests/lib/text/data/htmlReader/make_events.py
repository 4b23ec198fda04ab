#!/usr/bin/env python3
"""Writes <page>.events for every .html page in this folder: the tags, attributes, comments and the contents
of SCRIPT and STYLE blocks that Python's html.parser reports, one event a line, in the order reported.

The pages are real documentation pages (UTF-8 or ASCII). Lines:
  start<TAB>NAME[<TAB>name=value]...   a start tag; NAME upper case, attribute names lower case, values
                                       with references decoded; an attribute without value as "name="
  startend<TAB>NAME[...]               a start tag written with "/>"
  end<TAB>NAME                         an end tag
  content<TAB>text                     everything between a SCRIPT or STYLE start tag and its end tag
  comment<TAB>text
  doctype                              the document type declaration
  pi                                   a processing instruction ("<?xml ...?>")
Backslash, tab, CR and LF inside texts are written as \\, \t, \r and \n. Text between tags is left out.

Where the system's tokenizer deliberately reads differently, the test (htmlReader_test.cpp) says so and
adapts the lines; this file is html.parser's own account. Run it from this folder to rebuild the files.
"""
import glob
import html.parser


def esc(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\r", "\\r").replace("\n", "\\n")


class Recorder(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.lines = []
        self.raw = None  # the content of the SCRIPT or STYLE block being read

    def tag_line(self, kind, tag, attrs):
        fields = [kind, tag.upper()]
        fields += ["%s=%s" % (name, esc(value or "")) for name, value in attrs]
        self.lines.append("\t".join(fields))

    def handle_starttag(self, tag, attrs):
        self.tag_line("start", tag, attrs)
        if tag in ("script", "style"):
            self.raw = []

    def handle_startendtag(self, tag, attrs):
        self.tag_line("startend", tag, attrs)

    def handle_endtag(self, tag):
        if self.raw is not None and tag in ("script", "style"):
            self.lines.append("content\t" + esc("".join(self.raw)))
            self.raw = None
        self.lines.append("end\t" + tag.upper())

    def handle_data(self, data):
        if self.raw is not None:
            self.raw.append(data)

    def handle_comment(self, data):
        self.lines.append("comment\t" + esc(data))

    def handle_decl(self, decl):
        self.lines.append("doctype")

    def handle_pi(self, data):
        self.lines.append("pi")


for page in sorted(glob.glob("*.html")):
    with open(page, encoding="utf-8") as f:
        text = f.read()
    recorder = Recorder()
    recorder.feed(text)
    recorder.close()
    with open(page[:-5] + ".events", "w", encoding="utf-8", newline="\n") as out:
        out.write("\n".join(recorder.lines) + "\n")
