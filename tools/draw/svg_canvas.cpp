// The SVG writer: escaping, number formatting and the elements rknn_draw uses.
#include "tools/draw/svg_canvas.h"

#include <cmath>
#include <cstdio>

#include "common/check.h"

namespace rknn::draw {

// Builds an SVG document by appending text to two strings, m_defs for the style sheet and clip
// paths and m_body for groups and shapes. Coordinates go through number(), labels and free
// attribute values through escapeXml(). str() joins the two strings inside the root element,
// definitions first, whatever the order of the calls. Groups must be balanced by then, and
// m_openGroups is the only record of how many are open.
std::string escapeXml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Where plain char is signed, UTF-8 bytes from 0x80 up are negative and would pass the test
    // for control characters below, losing accented letters.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // Tab, line feed and carriage return are the only control characters XML allows.
        if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
        out += c;
    }
  }
  return out;
}

std::string number(double v) {
  // Only a broken caller passes a value that is not finite; keep the document well-formed.
  if (!std::isfinite(v)) v = 0;
  char buffer[32];
  // 12.346 becomes 12.35. snprintf follows the C locale, which must keep the point as decimal
  // sign, since pointList separates x from y with a comma.
  std::snprintf(buffer, sizeof buffer, "%.2f", v);
  std::string s = buffer;
  // A tiny negative value such as -0.001 rounds to -0.00; zero gets a single spelling.
  if (s == "-0.00") s = "0.00";
  return s;
}

SvgCanvas::SvgCanvas(double width, double height) : m_width(width), m_height(height) {}

// The leading space lets the result be appended straight after a tag name or another attribute.
std::string SvgCanvas::attribute(const std::string& name, const std::string& value) {
  return " " + name + "=\"" + escapeXml(value) + "\"";
}

std::string SvgCanvas::classAttribute(const std::string& cls) {
  return cls.empty() ? std::string() : attribute("class", cls);
}

void SvgCanvas::addStyle(const std::string& css) {
  // CDATA lets CSS characters such as > stand unescaped, but the style sheet must not contain the
  // sequence ]]> that ends the section.
  m_defs += "<style type=\"text/css\"><![CDATA[\n" + css + "\n]]></style>\n";
}

void SvgCanvas::addClipRect(const std::string& id, Pixel topLeft, double width, double height) {
  m_defs += "<clipPath" + attribute("id", id) + "><rect x=\"" + number(topLeft.x) + "\" y=\"" +
            number(topLeft.y) + "\" width=\"" + number(width) + "\" height=\"" + number(height) +
            "\"/></clipPath>\n";
}

void SvgCanvas::beginGroup(const std::string& cls, const std::string& clipId) {
  m_body += "<g" + classAttribute(cls);
  // The clip covers everything up to the matching endGroup, nested groups included.
  if (!clipId.empty()) m_body += attribute("clip-path", "url(#" + clipId + ")");
  m_body += ">\n";
  ++m_openGroups;
}

void SvgCanvas::endGroup() {
  RKNN_CHECK(m_openGroups > 0);
  m_body += "</g>\n";
  --m_openGroups;
}

void SvgCanvas::rect(Pixel topLeft, double width, double height, const std::string& cls) {
  m_body += "<rect x=\"" + number(topLeft.x) + "\" y=\"" + number(topLeft.y) + "\" width=\"" +
            number(width) + "\" height=\"" + number(height) + "\"" + classAttribute(cls) + "/>\n";
}

void SvgCanvas::circle(Pixel centre, double radius, const std::string& cls) {
  m_body += "<circle cx=\"" + number(centre.x) + "\" cy=\"" + number(centre.y) + "\" r=\"" +
            number(radius) + "\"" + classAttribute(cls) + "/>\n";
}

void SvgCanvas::line(Pixel from, Pixel to, const std::string& cls) {
  m_body += "<line x1=\"" + number(from.x) + "\" y1=\"" + number(from.y) + "\" x2=\"" +
            number(to.x) + "\" y2=\"" + number(to.y) + "\"" + classAttribute(cls) + "/>\n";
}

namespace {

// The pixels (1, 2) and (3, 4.5) give 1.00,2.00 3.00,4.50; an empty list gives an empty string.
std::string pointList(const std::vector<Pixel>& points) {
  std::string s;
  for (const Pixel& p : points) {
    if (!s.empty()) s += ' ';
    s += number(p.x) + "," + number(p.y);
  }
  return s;
}

}  // namespace

void SvgCanvas::polygon(const std::vector<Pixel>& points, const std::string& cls) {
  m_body += "<polygon points=\"" + pointList(points) + "\"" + classAttribute(cls) + "/>\n";
}

// Unlike a polygon, a polyline is not closed from its last point back to the first.
void SvgCanvas::polyline(const std::vector<Pixel>& points, const std::string& cls) {
  m_body += "<polyline points=\"" + pointList(points) + "\"" + classAttribute(cls) + "/>\n";
}

void SvgCanvas::path(const std::string& data, const std::string& cls) {
  m_body += "<path" + attribute("d", data) + classAttribute(cls) + "/>\n";
}

void SvgCanvas::text(Pixel at, const std::string& text, const std::string& cls,
                     const std::string& anchor) {
  // The y coordinate is the baseline of the text, not its top edge.
  m_body += "<text x=\"" + number(at.x) + "\" y=\"" + number(at.y) + "\"" + classAttribute(cls) +
            attribute("text-anchor", anchor) + ">" + escapeXml(text) + "</text>\n";
}

std::string SvgCanvas::str() const {
  // A group left open would make the XML malformed.
  RKNN_CHECK(m_openGroups == 0);
  const std::string w = number(m_width);
  const std::string h = number(m_height);
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // The viewBox repeats the width and height, so one drawing unit is one pixel at the natural
  // size.
  s += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + w + "\" height=\"" +
       h + "\" viewBox=\"0 0 " + w + " " + h + "\">\n";
  if (!m_defs.empty()) s += "<defs>\n" + m_defs + "</defs>\n";
  s += m_body;
  s += "</svg>\n";
  return s;
}

}  // namespace rknn::draw
