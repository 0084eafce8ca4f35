/*
 * Turns a run's newest batch into the text the monitor serves. GatherMonitorView queries the run
 * and collects the result in a TMonitorView; MonitorPage and MonitorXML then format that view
 * without touching the run. Both build their rows through WriteRow and differ there only in the
 * tag names they pass, and names go through EscapeMarkup on the way out.
 */
#include "monitor/MonitorDocuments.h"

#include "foundation/StrUtils.h"
#include "foundation/TextConv.h"

// Each added "td+" reaches one column further right and overrides the shorter selectors: cells
// from the third on are centred, from the fourth 130px and left-aligned, from the sixth 180px, and
// the seventh is back to 65px and right-aligned. Changing the column order therefore means
// changing these rules.
const std::string_view kMonitorStyleSheet =
    "table {border-collapse: collapse;border-width: 0px 1px 1px 1px;border-style: solid;border-color: #808080;}"
    "th {vertical-align: bottom;background-image: url(grad.gif);background-repeat: repeat-x;font-size: 12px;"
    "font-family: Arial;height: 20px;border-width: 0px 1px 1px 1px;border-style: solid;border-color: #808080;}"
    "td {font-size: 12px;font-family: Arial;border-width: 1px;border-style: solid;border-left-color: #808080;"
    "border-right-color: #808080;border-top-color: #E0E0E0;border-bottom-color: #E0E0E0;"
    "padding: 1px 5px 1px 5px;text-align: right;width: 65px;}"
    "td+td+td {text-align: center;}"
    "td+td+td+td {width: 130px; text-align: left;}"
    "td+td+td+td+td+td {width: 180px}"
    "td+td+td+td+td+td+td {width: 65px; text-align: right;}"
    ".playpause {background-image: url(playpause.png);background-repeat: no-repeat;width: 14px;height: 14px;"
    "float: right;margin-right: 3px;}";

namespace {

// Writes the text as it is, so the caller must escape whatever may hold markup characters.
void Cell(std::string& out, const char* tag, const std::string& text) {
  out += '<';
  out += tag;
  out += '>';
  out += text;
  out += "</";
  out += tag;
  out += '>';
}

// The seven cells of a row, with the tag names the caller gives.
void WriteRow(std::string& out, const TMonitorRow& row, TAddressWidth width, const char* const (&tags)[7]) {
  // This order must match both the header cells in MonitorPage and the tag names in MonitorXML.
  // Only the names are escaped, since the other cells hold numbers, an address or "n/a".
  Cell(out, tags[0], std::to_string(row.Count));
  Cell(out, tags[1], row.Percent);
  Cell(out, tags[2], AddressText(row.Address, width));
  Cell(out, tags[3], EscapeMarkup(row.Location.Module));
  Cell(out, tags[4], EscapeMarkup(row.Location.Unit));
  Cell(out, tags[5], EscapeMarkup(row.Location.Proc));
  Cell(out, tags[6], std::to_string(row.Location.Line));
}

}  // namespace

TMonitorView GatherMonitorView(IMonitoredRun* run, TDateTime now) {
  TMonitorView view;
  TSamplingStats stats;
  if (run) {
    run->GetLatestBatchTop(kMonitorRowCount, stats, view.Time);
    view.Target = run->ExeName();
    view.AddressWidth = run->AddressWidth();
  } else {
    view.Time = now;
    view.Target = "nothing";
  }
  // Pads a short or missing batch, so that the documents keep ten rows even without a run.
  if (stats.size() < kMonitorRowCount) stats.resize(kMonitorRowCount);
  // A 64-bit total: ten 32-bit counts may not fit in 32 bits.
  int64_t total = 0;
  // Entries with value 0, such as padding, stay out of the total.
  for (const TSamplingStat& s : stats)
    if (run && s.Value != 0) total += s.Count;
  // Counts of 30 and 10 give a total of 40 and a factor of 2.5, hence 75.0% and 25.0%. A total of
  // 0 would divide by zero, so the factor is then 0 and the rows show 0.0%.
  const double factor = total >= 1 ? 100.0 / static_cast<double>(total) : 0.0;
  for (const TSamplingStat& s : stats) {
    TMonitorRow row;
    row.Address = FromSampleValue(s.Value, view.AddressWidth);
    row.Count = s.Count;
    row.Percent = run ? Format("%.1f", s.Count * factor) + "% " : "n/a";
    // Value 0 stands for no address, so such a row gets an empty location instead of a lookup.
    if (run && s.Value != 0)
      row.Location = run->Resolve(row.Address);
    else
      ResetLocationInfo(row.Location);
    view.Rows.push_back(std::move(row));
  }
  return view;
}

std::string MonitorPage(const TMonitorView& view, int refreshSeconds) {
  static const char* const kTags[7] = {"td", "td", "td", "td", "td", "td", "td"};
  std::string out;
  out.reserve(4096);
  out += "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" \"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">";
  out += "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>";
  out += "<meta http-equiv=\"Content-Type\" content=\"text/html;charset=utf-8\" />";
  out += "<title>Tarvix RealTime Monitor</title>";
  out += "<link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\" />";
  out += "</head><body><h2>Tarvix RealTime Monitor</h2>";
  out += "<table><tr><td colspan=\"7\">";
  out += "<div id=\"target\" style=\"float:left;font-weight:bold\">" + EscapeMarkup(view.Target) + "</div>";
  out += "<div id=\"pause\" class=\"playpause\"></div><div id=\"play\" class=\"playpause\"></div>";
  out += "<div id=\"time\" style=\"float:right;width:60px;text-align:left\">" +
         FormatDateTime("hh:nn:ss", view.Time) + "</div>";
  out += "</td></tr>";
  out += "<tr><th>Samples</th><th>Percent</th><th>Location</th><th>Module</th><th>Unit</th><th>Procedure</th>"
         "<th>Line</th></tr>";
  for (const TMonitorRow& row : view.Rows) {
    out += "<tr>";
    WriteRow(out, row, view.AddressWidth, kTags);
    out += "</tr>";
  }
  out += "</table>";
  // Stands after the table because getElementById must find the two divs already parsed. DoPlay
  // runs at load and starts a one-shot timer; the reload it triggers loads the script again, which
  // keeps the cycle going until DoPause clears the timer. The background positions pick one
  // 14-pixel cell of the shared image for each button.
  out += "<script type=\"text/javascript\">var bplay = document.getElementById(\"play\");"
         "var bpause = document.getElementById(\"pause\");var refresh;"
         "function DoPlay() {bplay.onclick = null;bpause.onclick = DoPause;"
         "bplay.style.backgroundPosition = \"0px 0px\";bpause.style.backgroundPosition = \"-14px 0px\";"
         "refresh = setTimeout(\"DoRefresh()\", ";
  // setTimeout takes milliseconds, so 5 seconds become 5000; widening first keeps a large setting
  // from overflowing int.
  out += std::to_string(static_cast<int64_t>(refreshSeconds) * 1000);
  out += ");}function DoPause() {clearTimeout(refresh);bplay.onclick = DoPlay;bpause.onclick = null;"
         "bplay.style.backgroundPosition = \"0px -14px\";bpause.style.backgroundPosition = \"-14px -14px\";}"
         "function DoRefresh() {window.location.reload(true);}DoPlay();</script></body></html>";
  return out;
}

std::string MonitorXML(const TMonitorView& view) {
  static const char* const kTags[7] = {"count", "percent", "location", "module", "unit", "procedure", "line"};
  std::string out;
  out.reserve(4096);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sampling>";
  out += "<target>" + EscapeMarkup(view.Target) + "</target>";
  out += "<timestamp>" + FormatDateTime("hh:nn:ss", view.Time) + "</timestamp>";
  out += "<samples>";
  int rank = 1;
  for (const TMonitorRow& row : view.Rows) {
    out += "<sample rank=\"" + std::to_string(rank++) + "\">";
    WriteRow(out, row, view.AddressWidth, kTags);
    out += "</sample>";
  }
  out += "</samples></sampling>";
  return out;
}

std::string EscapeMarkup(std::string_view text) {
  // Valid text is copied unchanged; only invalid text takes the detour through UTF-16, which
  // replaces the bad sequences.
  std::string valid = IsValidUtf8(text) ? std::string(text) : Utf16ToUtf8(Utf8ToUtf16(text));
  std::string out;
  out.reserve(valid.size());
  for (char c : valid) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // The cast matters where char is signed: bytes of multi-byte characters would be negative
        // and turn into "?". Line breaks are replaced too, which keeps the documents on one line.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
          out += '?';
        else
          out += c;
    }
  }
  return out;
}
