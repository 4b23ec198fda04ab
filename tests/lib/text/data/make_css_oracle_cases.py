#!/usr/bin/python3
"""Writes cssOracleCases.inc: what tinycss2 (Debian's python3-tinycss2) reads from the real style sheets in
css/, rule by rule, in the form the CSS reader's test compares against.

For each rule that the reader keeps (a rule at the top level, in "@media <medium> { }", or an @page or
@font-face rule) the file holds its at-rule, its selectors in a canonical form, the declarations that must
win in its property set (name, value, important) and the names of all its declarations.

The reader deliberately does less than tinycss2 in places; those cases are worked out here so that every
expected value is tinycss2's own:
- Selectors it cannot read (the "~" combinator, functions other than lang(), attribute operators other than
  "=", "~=" and "|=", namespaces, two pseudo-classes on one compound selector) are dropped: they are left
  out of the expected selectors, and a rule left with none is expected to be dropped whole.
- At-rules other than @media with one medium, @page and @font-face are passed over, with their rules.
- Values that the two read differently by design are not compared: escapes (the reader keeps them as written
  inside strings), "!" other than "! important", ";", "{", "}" or "<" inside a value, and empty values.
- Shorthands are expanded by the reader into properties tinycss2 knows nothing about: a longhand that a
  later shorthand of the rule covers (with at least its importance) is not compared, and shorthands
  themselves are only listed by name.

Values are compared after normalising both sides in the same way (normalise() here, and its twin in the
test): single quotes as double quotes, runs of white space as one space, no space inside brackets or around
commas. Run it from this folder to rebuild the file.
"""
import glob
import os
import re

import tinycss2

FILES = sorted(glob.glob("css/*.css"))

SIDES = ["top", "right", "bottom", "left"]
SHORTHANDS = {
    "margin": ["margin-" + s for s in SIDES],
    "padding": ["padding-" + s for s in SIDES],
    "border-width": ["border-%s-width" % s for s in SIDES],
    "border-color": ["border-%s-color" % s for s in SIDES],
    "border-style": ["border-%s-style" % s for s in SIDES],
    "border": ["border-%s-%s" % (s, k) for s in SIDES for k in ("width", "color", "style")],
    "list-style": ["list-style-type", "list-style-position", "list-style-image"],
    "background": ["background-color", "background-image", "background-repeat", "background-attachment",
                   "background-position"],
    "font": ["font-style", "font-variant", "font-weight", "font-stretch", "font-size", "font-size-adjust",
             "line-height", "font-family"],
    "outline": ["outline-width", "outline-style", "outline-color"],
}
for side in SIDES:
    SHORTHANDS["border-" + side] = ["border-%s-%s" % (side, k) for k in ("width", "color", "style")]


class Unsupported(Exception):
    pass


def normalise(text):
    text = text.replace("'", '"')
    text = re.sub(r"\s+", " ", text).strip()
    text = re.sub(r"\(\s+", "(", text)
    text = re.sub(r"\s+\)", ")", text)
    text = re.sub(r"\s*,\s*", ",", text)
    return text


def split_commas(tokens):
    parts, current = [], []
    for t in tokens:
        if t.type == "literal" and t.value == ",":
            parts.append(current)
            current = []
        else:
            current.append(t)
    parts.append(current)
    return parts


def canonical_selector(tokens):
    """The selector as the test describes the reader's: items joined by " ", ">" or "+", each as tag (lower
    case), "#id", its class and attribute conditions in order, ":pseudo" and "(LANG)"."""
    tokens = [t for t in tokens if t.type != "comment"]
    while tokens and tokens[0].type == "whitespace":
        tokens.pop(0)
    while tokens and tokens[-1].type == "whitespace":
        tokens.pop()
    if not tokens:
        raise Unsupported("empty")
    items = []
    item = None
    combinator = ""
    i = 0

    def new_item(tag):
        nonlocal item, combinator
        if items and not combinator:
            raise Unsupported("two items without a combinator")
        item = {"comb": combinator if items else "", "tag": tag, "id": "", "conds": [], "pseudo": None}
        items.append(item)
        combinator = ""

    while i < len(tokens):
        t = tokens[i]
        if t.type == "whitespace":
            if item is not None and not combinator:
                combinator = " "
            item = None
            i += 1
            continue
        if t.type == "literal" and t.value in (">", "+"):
            combinator = t.value
            item = None
            i += 1
            continue
        if t.type == "ident" and item is None:
            new_item(t.value.lower())
            i += 1
            continue
        if t.type == "literal" and t.value == "*" and item is None:
            new_item("*")
            i += 1
            continue
        if item is None:
            new_item("*")
        if t.type == "hash":
            item["id"] = t.value
        elif t.type == "literal" and t.value == ".":
            if i + 1 >= len(tokens) or tokens[i + 1].type != "ident":
                raise Unsupported("class")
            item["conds"].append("." + tokens[i + 1].value)
            i += 1
        elif t.type == "literal" and t.value == ":":
            if i + 1 < len(tokens) and tokens[i + 1].type == "literal" and tokens[i + 1].value == ":":
                i += 1
            if item["pseudo"] is not None:
                raise Unsupported("two pseudo-classes")
            n = tokens[i + 1] if i + 1 < len(tokens) else None
            if n is not None and n.type == "ident":
                item["pseudo"] = ":" + n.value.lower()
            elif n is not None and n.type == "function" and n.lower_name == "lang":
                arg = tinycss2.serialize(n.arguments)
                if len(arg) > 6 or not arg:
                    raise Unsupported("lang")
                item["pseudo"] = ":lang(%s)" % arg.upper()
            else:
                raise Unsupported("pseudo")
            i += 1
        elif t.type == "[] block":
            inner = [x for x in t.content if x.type != "whitespace"]
            if not inner or inner[0].type != "ident":
                raise Unsupported("attribute")
            name = inner[0].value
            rest = inner[1:]
            if not rest:
                item["conds"].append("[%s]" % name)
            else:
                op = ""
                while rest and rest[0].type == "literal" and rest[0].value in ("=", "~", "|"):
                    op += rest[0].value
                    rest = rest[1:]
                if op not in ("=", "~=", "|=") or len(rest) != 1:
                    raise Unsupported("operator")
                v = rest[0]
                value = v.representation if v.type == "string" else tinycss2.serialize([v])
                if name == "class" and op == "~=":
                    item["conds"].append("." + value)
                else:
                    item["conds"].append("[%s%s%s]" % (name, op, value))
        else:
            raise Unsupported(t.type)
        i += 1
    if combinator.strip():
        raise Unsupported("dangling combinator")
    text = ""
    for it in items:
        text += {"": "", " ": " ", ">": " > ", "+": " + "}[it["comb"]]
        text += it["tag"] + ("#" + it["id"] if it["id"] else "") + "".join(it["conds"]) + (it["pseudo"] or "")
    return text


def selectors_of(prelude):
    if "\\" in tinycss2.serialize(prelude):
        return []
    result = []
    for part in split_commas(prelude):
        try:
            result.append(canonical_selector(part))
        except Unsupported:
            pass
    return result


def declarations_of(content):
    winners = {}  # name -> (value or None when not compared, important)
    names = []
    kept = False
    for d in tinycss2.parse_declaration_list(content, skip_comments=True, skip_whitespace=True):
        if d.type != "declaration":
            continue
        value = tinycss2.serialize([t for t in d.value if t.type != "comment"]).strip()
        if not value:
            continue
        kept = True
        name = d.lower_name
        names.append(name)
        if name in SHORTHANDS:
            for covered in SHORTHANDS[name]:
                if covered in winners and not (winners[covered][1] and not d.important):
                    del winners[covered]
            continue
        if name in winners and winners[name][1] and not d.important:
            continue
        comparable = not re.search(r'[\\!;{}<]', value)
        winners[name] = (normalise(value) if comparable else None, d.important)
    return kept, winners, names


def c_literal(text):
    out = []
    for byte in text.encode("utf-8"):
        c = chr(byte)
        if 0x20 <= byte < 0x7F and c not in '"\\?':
            out.append(c)
        elif c == "\n":
            out.append("\\n")
        elif c == "\t":
            out.append("\\t")
        else:
            out.append("\\%03o" % byte)
    return '"' + "".join(out) + '"'


def rules_of(path):
    with open(path, encoding="utf-8") as f:
        sheet = tinycss2.parse_stylesheet(f.read(), skip_comments=True, skip_whitespace=True)
    found = []

    def add(rule, at_rule, selectors):
        if not selectors:
            return
        kept, winners, names = declarations_of(rule.content)
        if not kept:
            return
        found.append((at_rule, selectors, winners, names))

    for rule in sheet:
        if rule.type == "qualified-rule":
            add(rule, "", selectors_of(rule.prelude))
        elif rule.type == "at-rule" and rule.content is not None:
            prelude = [t for t in rule.prelude if t.type not in ("whitespace", "comment")]
            if rule.lower_at_keyword == "media" and len(prelude) == 1 and prelude[0].type == "ident":
                inner = tinycss2.parse_rule_list(rule.content, skip_comments=True, skip_whitespace=True)
                for r in inner:
                    if r.type == "qualified-rule":
                        add(r, "media " + prelude[0].value.lower(), selectors_of(r.prelude))
            elif rule.lower_at_keyword in ("page", "font-face"):
                add(rule, rule.lower_at_keyword, selectors_of(rule.prelude) if prelude else ["*"])
    return found


def main():
    lines = [
        "// Generated by make_css_oracle_cases.py from what tinycss2 reads in css/*.css. Do not edit by hand.",
        "",
        "struct CssOracleRule {",
        "  const char* file;",
        "  const char* atRule;     // \"\", \"media <medium>\", \"page\" or \"font-face\"",
        "  const char* selectors;  // canonical selectors, each ended by a line break",
        "  const char* winners;    // name TAB normalised value TAB 0/1 (important), each ended by a line break",
        "  const char* names;      // the names of all declarations, each ended by a line break",
        "};",
        "",
        "const CssOracleRule kCssOracleRules[] = {",
    ]
    for path in FILES:
        name = os.path.basename(path)
        for at_rule, selectors, winners, names in rules_of(path):
            winner_text = "".join("%s\t%s\t%d\n" % (n, v, 1 if imp else 0)
                                  for n, (v, imp) in winners.items() if v is not None)
            lines.append("    {%s, %s,\n     %s,\n     %s,\n     %s}," % (
                c_literal(name), c_literal(at_rule), c_literal("".join(s + "\n" for s in selectors)),
                c_literal(winner_text), c_literal("".join(n + "\n" for n in names))))
    lines.append("};")
    lines.append("")
    with open("cssOracleCases.inc", "w", encoding="ascii") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
