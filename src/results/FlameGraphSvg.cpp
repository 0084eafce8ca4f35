/*
 * Draws the call tree as a self-contained SVG flame graph, the root at the bottom and callees
 * stacked above their callers. One pass over the nodes gives each a start and a depth counted in
 * samples, and a second scales these to pixels and writes a group per node. The groups also carry
 * the unscaled numbers as data attributes, from which the embedded script lays the graph out again
 * at each click. The script and the C++ code therefore have to agree on margins, character width,
 * title form and node order.
 */
#include <algorithm>
#include <array>

#include "foundation/StrUtils.h"
#include "results/FrameKind.h"
#include "results/StackExports.h"
#include "results/StackExportsSupport.h"

namespace {

constexpr double kWidth = 1200, kMargin = 10, kTitleHeight = 40, kFrameHeight = 16;
// Of the monospace font at 12 px, for clipping labels to their rectangles.
constexpr double kCharWidth = 7.2;

// The names stand in the order of TFrameKind's values and the index is unchecked, so a kind added
// or moved there needs the same change here.
const char* KindClass(TFrameKind kind) {
  static constexpr std::array<const char*, 5> kClasses = {"own", "rtl", "sys", "wait", "all"};
  return kClasses[static_cast<size_t>(kind)];
}

std::string Fill(TFrameKind kind, const std::string& name) {
  const TFrameRgb c = FrameColor(kind, name);
  return Format("rgb(%d,%d,%d)", c.R, c.G, c.B);
}

// Text for XML content and attributes: valid UTF-8, specials as entities, and the control
// characters XML 1.0 cannot hold at all as U+FFFD.
std::string XmlText(std::string_view text) {
  std::string out;
  for (char c : ValidUtf8(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and
        // multi-byte characters would be replaced as if they were control characters.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
          out += "\xEF\xBF\xBD";
        else
          out += c;
    }
  }
  return out;
}

// Zooms into a clicked frame: it and its callees fill the width, its callers stay (stretched
// to the width), the rest hide. Positions are kept in samples in data-x/data-w, the depth in
// data-d, so each zoom lays out from the same numbers.
const char* const kZoomScript = R"(
var W = %WIDTH%, M = %MARGIN%, CW = %CHARWIDTH%;
var frames = Array.prototype.slice.call(document.querySelectorAll('g.f'));
var resetButton = document.getElementById('reset');
function num(g, name) { return parseFloat(g.getAttribute(name)); }
function label(g, width) {
  var name = g.querySelector('title').textContent.replace(/ \([0-9]+ samples?, [0-9.]+%\)$/, '');
  var fits = Math.floor((width - 6) / CW);
  if (fits < 3) return '';
  return name.length <= fits ? name : name.substring(0, fits - 2) + '..';
}
function place(g, x, width) {
  var rect = g.querySelector('rect'), text = g.querySelector('text');
  rect.setAttribute('x', x.toFixed(2));
  rect.setAttribute('width', width.toFixed(2));
  text.setAttribute('x', (x + 3).toFixed(2));
  text.textContent = label(g, width);
}
function zoom(z) {
  var zx = num(z, 'data-x'), zw = num(z, 'data-w'), zd = num(z, 'data-d');
  frames.forEach(function (g) {
    var x = num(g, 'data-x'), w = num(g, 'data-w'), d = num(g, 'data-d');
    if (d >= zd && x >= zx && x + w <= zx + zw) {
      g.style.display = '';
      g.style.opacity = '';
      place(g, M + (x - zx) / zw * (W - 2 * M), w / zw * (W - 2 * M));
    } else if (d < zd && x <= zx && x + w >= zx + zw) {
      g.style.display = '';
      g.style.opacity = '0.6';
      place(g, M, W - 2 * M);
    } else {
      g.style.display = 'none';
    }
  });
  resetButton.style.display = zd > 0 ? '' : 'none';
}
document.documentElement.addEventListener('click', function (e) {
  var g = e.target.closest ? e.target.closest('g.f') : null;
  if (g) zoom(g);
});
resetButton.addEventListener('click', function (e) { e.stopPropagation(); zoom(frames[0]); });
)";

std::string ZoomScript() {
  std::string script = kZoomScript;
  // Replaces the first occurrence only, so each placeholder may stand once in the script. For a
  // missing one, find gives npos and replace throws std::out_of_range.
  auto put = [&](const std::string& key, const std::string& value) { script.replace(script.find(key), key.size(), value); };
  put("%WIDTH%", Format("%g", kWidth));
  put("%MARGIN%", Format("%g", kMargin));
  put("%CHARWIDTH%", Format("%g", kCharWidth));
  return script;
}

}  // namespace

std::string FlameGraphSvg(const TCallStacks& stacks, const TStackFilter& filter, const std::string& title) {
  const TCallTree tree = TCallTree::Build(stacks, filter);
  const std::vector<TCallTree::TNode>& nodes = tree.Nodes();
  // Takes the same Lines choice as the tree: with names of the other form the lookups would miss
  // and frames would fall back to System.
  const TFrameKinds kindOf = FrameKinds(stacks, filter.Lines);

  // Each node's first sample and depth, callees laid out from their caller's start in the
  // tree's order of children.
  std::vector<int64_t> start(nodes.size(), 0);
  std::vector<uint32_t> depth(nodes.size(), 0);
  uint32_t maxDepth = 0;
  // Relies on callers standing before their callees in the list, so that start[i] and depth[i] are
  // final when node i is reached. With a start of 2 and children of 5 and 3 samples, the children
  // start at 2 and 7; the node's own samples stay as a gap to their right.
  for (uint32_t i = 0; i < nodes.size(); ++i) {
    int64_t at = start[i];
    for (uint32_t child : nodes[i].Children) {
      start[child] = at;
      depth[child] = depth[i] + 1;
      maxDepth = std::max(maxDepth, depth[child]);
      at += nodes[child].Total;
    }
  }

  const int64_t total = tree.Root().Total;
  // One row more than the greatest depth, for the root: a depth of 3 gives 40 + 4 * 16 + 10 = 114.
  const double height = kTitleHeight + (maxDepth + 1) * kFrameHeight + kMargin;
  std::string svg = Format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"%g\" height=\"%g\" "
      "viewBox=\"0 0 %g %g\">\n",
      kWidth, height, kWidth, height);
  svg += "<style>\ntext { font-family: monospace; font-size: 12px; fill: #000; }\n"
         "g.f { cursor: pointer; }\ng.f:hover rect { stroke: #000; stroke-width: 0.5; }\n"
         "#title { font-size: 16px; text-anchor: middle; }\n#reset { cursor: pointer; fill: #06c; }\n</style>\n";
  svg += "<rect x=\"0\" y=\"0\" width=\"100%\" height=\"100%\" fill=\"#f8f8f4\"/>\n";
  svg += Format("<text id=\"title\" x=\"%g\" y=\"24\">", kWidth / 2) + XmlText(title) + "</text>\n";
  // Hidden at first because the graph opens unzoomed; the script shows it once a frame above the
  // root is zoomed.
  svg += Format("<text id=\"reset\" x=\"%g\" y=\"24\" style=\"display:none\">Reset zoom</text>\n", kMargin);
  // Nodes in the tree's order: callers before callees, the root first.
  for (uint32_t i = 0; i < nodes.size() && total > 0; ++i) {
    const TCallTree::TNode& node = nodes[i];
    // The loop's condition on total keeps this from dividing by zero. A node starting at sample 25
    // with 50 of 100 samples gets x = 10 + 0.25 * 1180 = 305 and a width of 590.
    const double x = kMargin + static_cast<double>(start[i]) / total * (kWidth - 2 * kMargin);
    const double width = static_cast<double>(node.Total) / total * (kWidth - 2 * kMargin);
    // SVG's y grows downwards, so deeper nodes get smaller values: at a height of 114 the root is
    // at 88 and depth 3 at 40, just under the title area.
    const double y = height - kMargin - (depth[i] + 1) * kFrameHeight;
    // The root is told by its index, as its name comes from no frame and the lookup would normally
    // answer System.
    const TFrameKind nodeKind = i == 0 ? TFrameKind::All : KindOfFrame(kindOf, node.Name);
    // The root's group has to be written first, because the reset button zooms to frames[0].
    svg += Format("<g class=\"f %s\" data-x=\"%lld\" data-w=\"%lld\" data-d=\"%u\">", KindClass(nodeKind),
                  static_cast<long long>(start[i]), static_cast<long long>(node.Total), depth[i]);
    // The script gets the full name back by cutting the samples and percentage off this title, so
    // a change to FrameTitle's form needs one to the script's pattern.
    svg += "<title>" + XmlText(FrameTitle(node.Name, node.Total, total)) + "</title>";
    // Drawn one pixel lower than the row, which leaves a line between callers and callees.
    svg += Format("<rect x=\"%.2f\" y=\"%g\" width=\"%.2f\" height=\"%g\" rx=\"2\" fill=\"%s\"/>", x, y, width,
                  kFrameHeight - 1, Fill(nodeKind, node.Name).c_str());
    svg += Format("<text x=\"%.2f\" y=\"%g\">", x + 3, y + kFrameHeight - 4) + XmlText(FrameLabel(node.Name, width, kCharWidth)) +
           "</text></g>\n";
  }
  if (total == 0) svg += Format("<text x=\"%g\" y=\"%g\">No samples</text>\n", kMargin, kTitleHeight + 12);
  // CDATA lets the script keep its bare < and & characters; the script must not contain the
  // sequence that closes such a section.
  svg += "<script type=\"text/ecmascript\"><![CDATA[" + ZoomScript() + "]]></script>\n</svg>\n";
  return svg;
}
