// A rich-view document written by the writer of one of the formats the loaders read, as the benchmarks that
// save what they opened write it (VDF as Unicode text, all as 8-bit strings).
#pragma once

#include <QString>
#include <string>

#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/rtf/RVRTFWriter.h"
#include "lib/richview/vdRVExport.h"
#include "lib/richview/vdRVVDFWriter.h"

enum class TSavedFormat { Plain, Html, Rtf, Vdf };

inline std::string savedAs(TSavedFormat format, vd::TRVDocument& doc) {
  switch (format) {
    case TSavedFormat::Plain:
      return QString::fromStdU16String(vd::RVSaveText(doc)).toStdString();
    case TSavedFormat::Html:
      return vd::RVSaveHTML(doc, vd::TvdRVHTMLSaveOptions{});
    case TSavedFormat::Rtf:
      return vd::SaveRTF(doc);
    case TSavedFormat::Vdf: {
      vd::TvdVDFWriteSettings settings;
      settings.Unicode = true;
      return QString::fromStdU16String(vd::TvdVDFWriter::Write(doc, settings)).toStdString();
    }
  }
  return {};
}
