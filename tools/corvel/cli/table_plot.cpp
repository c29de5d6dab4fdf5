// A tone table as CSV text or as an SVG plot.
#include "table_plot.h"

#include <cstddef>
#include <string>

namespace corvel::tool {

// Writes a tone table to an open stream, either as CSV lines or as a 600 by 620 SVG drawing. The
// drawing turns levels into fractions of an axis and passes these through PlotX and PlotY, so the
// grid, the identity diagonal, the table's curve and the control points share one square. Elements
// are painted in the order they are printed, which puts the control points on top of the curve and
// the curve on top of the grid. The stream belongs to the caller and stays open.
void WriteTableCsv(std::FILE *out, const std::vector<std::uint16_t> &table) {
  std::fputs("index,value\n", out);
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::fprintf(out, "%zu,%u\n", i, static_cast<unsigned>(table[i]));
  }
}

namespace {

// The square spans x 70 to 550 and y 60 to 540, which leaves room for the title lines above and
// the labels to the left and below.
constexpr double kLeft = 70;
constexpr double kTop = 60;
constexpr double kSize = 480;  // the plot is square

// Fraction of the way along an axis, 0 for an axis of one level.
double Fraction(double level, double maxLevel) { return maxLevel > 0 ? level / maxLevel : 0; }
double PlotX(double fraction) { return kLeft + fraction * kSize; }
// SVG's y grows downwards, so the fraction is taken off the bottom edge: 0 gives 540 and 1 gives
// 60.
double PlotY(double fraction) { return kTop + kSize - fraction * kSize; }

}  // namespace

void WriteTableSvg(std::FILE *out, const std::vector<std::uint16_t> &table, std::uint32_t outCount,
                   const ToneOptions &settings) {
  // The highest level, not the number of levels, so that the last entry lands on the right edge.
  // Converting before the subtraction makes a count of 0 give -1 instead of wrapping to a huge
  // unsigned value.
  const double inMax = static_cast<double>(table.size()) - 1;
  const double outMax = static_cast<double>(outCount) - 1;
  const std::string options = settings.ToCommandLine();
  std::fprintf(out,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"600\" height=\"620\" "
               "viewBox=\"0 0 600 620\" font-family=\"sans-serif\" font-size=\"13\">\n"
               "<title>Corvel tone table</title>\n"
               "<rect width=\"600\" height=\"620\" fill=\"white\"/>\n"
               "<text x=\"%.0f\" y=\"30\" font-size=\"15\">%s</text>\n"
               "<text x=\"%.0f\" y=\"48\" fill=\"#555\">%zu input levels, %u output levels; "
               "<tspan fill=\"#c0392b\">table</tspan>, <tspan fill=\"#888\">identity</tspan>, "
               "<tspan fill=\"#1f4e79\">control points</tspan></text>\n",
               kLeft, options.empty() ? "neutral settings" : options.c_str(), kLeft, table.size(),
               outCount);

  // Grid and axis labels at every quarter.
  for (int q = 0; q <= 4; ++q) {
    // Labels are rounded to whole levels: 256 input levels give 0, 64, 128, 191 and 255.
    const double f = q / 4.0;
    std::fprintf(out,
                 "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#e4e4e4\"/>\n"
                 "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#e4e4e4\"/>\n"
                 "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%.0f</text>\n"
                 "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%.0f</text>\n",
                 PlotX(f), PlotY(0), PlotX(f), PlotY(1), PlotX(0), PlotY(f), PlotX(1), PlotY(f),
                 PlotX(f), PlotY(0) + 20, f * inMax, PlotX(0) - 8, PlotY(f) + 4, f * outMax);
  }
  std::fprintf(out,
               "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" "
               "stroke=\"#888\"/>\n"
               "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">input level</text>\n"
               "<text x=\"20\" y=\"%.1f\" text-anchor=\"middle\" "
               "transform=\"rotate(-90 20 %.1f)\">output level</text>\n"
               "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#aaa\" "
               "stroke-dasharray=\"6 4\"/>\n",
               kLeft, kTop, kSize, kSize, PlotX(0.5), PlotY(0) + 45, PlotY(0.5), PlotY(0.5),
               PlotX(0), PlotY(0), PlotX(1), PlotY(1));

  // At most about 2048 vertices: beyond that they would overlap anyway.
  std::fputs(
      "<polyline fill=\"none\" stroke=\"#c0392b\" stroke-width=\"2\" "
      "stroke-linejoin=\"round\" points=\"",
      out);
  const std::size_t count = table.size();
  const std::size_t vertices = count < 2048 ? count : 2048;
  for (std::size_t k = 0; k < vertices; ++k) {
    // Spreads the vertices evenly and hits both ends. With 65536 entries, k = 1 reads entry 32 and
    // k = 2047 reads entry 65535; up to 2048 entries, i equals k. The test keeps a table of one
    // entry from dividing by zero.
    const std::size_t i = vertices > 1 ? k * (count - 1) / (vertices - 1) : 0;
    std::fprintf(out, "%s%.2f,%.2f", k == 0 ? "" : " ",
                 PlotX(Fraction(static_cast<double>(i), inMax)), PlotY(Fraction(table[i], outMax)));
  }
  std::fputs("\"/>\n", out);

  // Control points are on the 0..255 scale of the settings.
  for (const CurvePoint &point : settings.curve) {
    // Dividing by 255 makes the position independent of the table's size: 128:128 is drawn at
    // 310.94, 299.06.
    std::fprintf(out,
                 "<circle cx=\"%.2f\" cy=\"%.2f\" r=\"5\" fill=\"white\" stroke=\"#1f4e79\" "
                 "stroke-width=\"2\"><title>%d:%d</title></circle>\n",
                 PlotX(point.X / 255.0), PlotY(point.Y / 255.0), point.X, point.Y);
  }
  std::fputs("</svg>\n", out);
}

}  // namespace corvel::tool
