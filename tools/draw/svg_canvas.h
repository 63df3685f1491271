// A small SVG writer: a document of a fixed pixel size to which shapes are appended in drawing
// order (later shapes lie on top). Every text and attribute value is escaped, so any text, such as
// a distribution name typed on the command line, can go into a label.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace rknn::draw {

// A point in pixels: x to the right, y down.
struct Pixel {
  double x = 0;
  double y = 0;
};

// Escapes the five XML special characters, and drops control characters that XML 1.0 forbids.
std::string escapeXml(const std::string& text);

class SvgCanvas {
 public:
  SvgCanvas(double width, double height);

  double width() const { return m_width; }
  double height() const { return m_height; }

  // A style sheet in <defs>; `css` is written as given (it is the program's own text).
  void addStyle(const std::string& css);
  // A rectangular clip path that later groups can name with clip-path="url(#id)".
  void addClipRect(const std::string& id, Pixel topLeft, double width, double height);

  // Groups nest; `cls` and `clipId` may be empty.
  void beginGroup(const std::string& cls, const std::string& clipId = "");
  void endGroup();

  void rect(Pixel topLeft, double width, double height, const std::string& cls);
  void circle(Pixel centre, double radius, const std::string& cls);
  void line(Pixel from, Pixel to, const std::string& cls);
  void polygon(const std::vector<Pixel>& points, const std::string& cls);
  void polyline(const std::vector<Pixel>& points, const std::string& cls);
  // A path from its data ("M 1 2 A ..."), built by the caller from numbers only.
  void path(const std::string& data, const std::string& cls);
  // anchor: "start", "middle" or "end".
  void text(Pixel at, const std::string& text, const std::string& cls,
            const std::string& anchor = "start");

  // The whole document.
  std::string str() const;

 private:
  static std::string attribute(const std::string& name, const std::string& value);
  static std::string classAttribute(const std::string& cls);

  double m_width;
  double m_height;
  std::string m_defs;
  std::string m_body;
  int m_openGroups = 0;
};

// A pixel coordinate as SVG text: two decimals, no exponent.
std::string number(double v);

}  // namespace rknn::draw
