/*
 * Turns the text of an SVG file into subpaths of cubic knots, in the file's own coordinates.
 * ReadSvgPaths scans the bytes tag by tag, takes the view box from the first svg element and hands
 * the d attribute of a path element to ReadPathData. There PathParser walks the commands with one
 * cursor and feeds moves, lines, curves and arcs to a Builder, which collects segments and
 * converts them to knots when a subpath ends. Errors travel back as a false return with a byte
 * offset into the text being read; ReadSvgPaths shifts path data offsets to file offsets, and
 * Position turns them into line and column.
 */
#include "host/svg_path.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace qbhost {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr size_t kMaxKnots = 65535;  // a subpath's length record holds a 16-bit count

// Coordinates stay as the file writes them; the view box is stored beside the paths and not
// applied here.
struct Point {
    double x, y;
};

// Unlike isspace, this does not depend on the locale and accepts a negative char, which a byte
// above 0x7F may be.
bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Builds subpaths out of cubic segments.
class Builder {
public:
    explicit Builder(std::vector<SvgSubpath>* out) : out_(out) {}

    // A subpath still open is first written out as an open one, so "M0 0 L5 5 M9 9" yields an open
    // two-knot subpath before the new start is set.
    void MoveTo(Point p) {
        Finish(false);
        start_ = current_ = p;
        open_ = true;
        segments_.clear();
    }
    // Drawing after a close needs no new move: open_ is false then, and a fresh subpath starts at
    // current_, which Close has put back at the start of the closed one.
    void CurveTo(Point c1, Point c2, Point p) {
        if (!open_) MoveTo(current_);
        segments_.push_back({current_, c1, c2, p});
        current_ = p;
    }
    // A line is a cubic whose controls sit on its two ends, so the knots at both ends get no
    // handle on that side.
    void LineTo(Point p) { CurveTo(current_, p, p); }
    // Finish must run before current_ changes, since it draws the closing line from the last point
    // reached. A second close in a row finds nothing open and does nothing.
    void Close() {
        if (!open_) return;
        Finish(true);
        current_ = start_;
    }
    void End() { Finish(false); }
    Point current() const { return current_; }
    bool tooLong() const { return segments_.size() > kMaxKnots; }

private:
    // Segments are chained: from equals the to of the segment before, which is what lets Finish
    // make one knot per segment start.
    struct Segment {
        Point from, c1, c2, to;
    };

    // Exact comparison is enough because an end written with the same absolute numbers gives the
    // same doubles. Points reached through relative steps can differ in the last bits, and then a
    // tiny closing segment is added.
    static bool Same(Point a, Point b) { return a.x == b.x && a.y == b.y; }

    // Converts segments to knots. A closed subpath has as many knots as segments, an open one has
    // one more. For "M8 8 H24 V24 H8 Z" three lines are stored, the close adds a fourth from
    // (8,24) to (8,8), and four knots result.
    void Finish(bool closed) {
        if (!open_) return;
        open_ = false;
        // A closing line back to the start adds no knot of its own.
        if (closed && !segments_.empty() && Same(segments_.back().to, start_)) {
        } else if (closed) {
            segments_.push_back({current_, current_, start_, start_});
        }
        // Reached by an open subpath that is a lone move; it becomes a single knot with both
        // controls on the anchor. A closed one has at least the closing segment by now.
        if (segments_.empty()) {
            out_->push_back(SvgSubpath{{SvgKnot{start_.x, start_.y, start_.x, start_.y, start_.x, start_.y, false}}, closed});
            return;
        }
        SvgSubpath sp;
        sp.closed = closed;
        size_t n = segments_.size();
        for (size_t i = 0; i < n; ++i) {
            const Segment& s = segments_[i];
            // Each knot sits at a segment's start: its leaving control is that segment's c1, its
            // preceding control the c2 of the segment before. The first knot of a closed subpath
            // takes it from the last segment, that of an open one keeps it on the anchor.
            SvgKnot k{s.from.x, s.from.y, s.from.x, s.from.y, s.c1.x, s.c1.y, false};
            if (i > 0) k.inX = segments_[i - 1].c2.x, k.inY = segments_[i - 1].c2.y;
            else if (closed) k.inX = segments_[n - 1].c2.x, k.inY = segments_[n - 1].c2.y;
            sp.knots.push_back(k);
        }
        // The end of an open subpath starts no segment, so its knot is added separately, with the
        // leaving control on the anchor.
        if (!closed) {
            const Segment& s = segments_.back();
            sp.knots.push_back(SvgKnot{s.c2.x, s.c2.y, s.to.x, s.to.y, s.to.x, s.to.y, false});
        }
        for (SvgKnot& k : sp.knots) k.smooth = SmoothKnot(k);
        out_->push_back(std::move(sp));
        segments_.clear();
    }

    std::vector<SvgSubpath>* out_;
    std::vector<Segment> segments_;
    // current_ outlives the subpath: relative coordinates and the next implicit start are taken
    // from it even when open_ is false.
    Point start_{0, 0}, current_{0, 0};
    bool open_ = false;
};

}  // namespace

// Smooth means both handles exist and point in opposite directions. Dividing the cross product by
// both lengths gives the sine of the angle between them, so the tolerance does not depend on the
// drawing's scale; the negative dot product rules out handles folded onto the same side.
bool SmoothKnot(const SvgKnot& k) {
    double ax = k.inX - k.x, ay = k.inY - k.y, bx = k.outX - k.x, by = k.outY - k.y;
    double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    if (la == 0 || lb == 0) return false;
    double cross = (ax * by - ay * bx) / (la * lb), dot = ax * bx + ay * by;
    return std::fabs(cross) < 1e-6 && dot < 0;
}

namespace {

// The arc from p0 to p as cubics, after the SVG implementation notes (endpoint to centre).
void ArcTo(Builder& b, Point p0, double rx, double ry, double angle, bool large, bool sweep, Point p) {
    // Equal ends draw nothing, and dividing by a zero radius is avoided by drawing a line.
    if (p0.x == p.x && p0.y == p.y) return;
    rx = std::fabs(rx), ry = std::fabs(ry);
    if (rx == 0 || ry == 0) return b.LineTo(p);
    double phi = angle * kPi / 180, cs = std::cos(phi), sn = std::sin(phi);
    double dx = (p0.x - p.x) / 2, dy = (p0.y - p.y) / 2;
    double x1 = cs * dx + sn * dy, y1 = -sn * dx + cs * dy;
    // Above 1 the radii are too small to span the chord, and both grow by the same factor. With
    // radii of 5 and ends 20 apart, lambda is 100 / 25 = 4, so the radii double to 10 and the arc
    // is a half circle.
    double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    if (lambda > 1) rx *= std::sqrt(lambda), ry *= std::sqrt(lambda);
    double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // After scaling, num should be zero but may round slightly below; fmax keeps the square root
    // from giving NaN.
    double coef = den == 0 ? 0 : std::sqrt(std::fmax(0, num / den));
    // Two centres fit the same ends and radii; the flags pick one of them.
    if (large == sweep) coef = -coef;
    double cxp = coef * rx * y1 / ry, cyp = -coef * ry * x1 / rx;
    double cx = cs * cxp - sn * cyp + (p0.x + p.x) / 2, cy = sn * cxp + cs * cyp + (p0.y + p.y) / 2;
    auto angleOf = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    double t1 = angleOf(1, 0, (x1 - cxp) / rx, (y1 - cyp) / ry);
    double dt = angleOf((x1 - cxp) / rx, (y1 - cyp) / ry, (-x1 - cxp) / rx, (-y1 - cyp) / ry);
    // atan2 gives the shorter way round, between -pi and pi. A full turn is added or taken away
    // when its sign disagrees with the sweep flag.
    if (!sweep && dt > 0) dt -= 2 * kPi;
    if (sweep && dt < 0) dt += 2 * kPi;
    // Radii far out of scale with the chord leave nothing of the centre's arithmetic: such an
    // arc is drawn as its chord, as a zero radius is.
    if (!std::isfinite(dt) || !std::isfinite(t1) || !std::isfinite(cx) || !std::isfinite(cy)) return b.LineTo(p);
    // A piece spans at most a quarter turn, which a cubic follows closely. The small subtraction
    // keeps a quarter turn that rounded slightly high from becoming two pieces.
    int pieces = int(std::ceil(std::fabs(dt) / (kPi / 2) - 1e-9));
    if (pieces < 1) pieces = 1;
    // Handle length for an arc of this step, about 0.5523 of the radius for a quarter turn. A
    // negative step makes k negative too, which turns the tangents to the direction of travel.
    double step = dt / pieces, k = 4.0 / 3.0 * std::tan(step / 4);
    auto at = [&](double t) {
        double ex = rx * std::cos(t), ey = ry * std::sin(t);
        return Point{cx + cs * ex - sn * ey, cy + sn * ex + cs * ey};
    };
    auto tangent = [&](double t) {
        double ex = -rx * std::sin(t), ey = ry * std::cos(t);
        return Point{cs * ex - sn * ey, sn * ex + cs * ey};
    };
    double t = t1;
    for (int i = 0; i < pieces; ++i) {
        double t2 = t + step;
        // The last piece ends on p itself and not on its computed position, so rounding leaves no
        // gap and a following close still recognises the start point.
        Point a = at(t), e = i == pieces - 1 ? p : at(t2);
        Point ta = tangent(t), te = tangent(t2);
        b.CurveTo({a.x + k * ta.x, a.y + k * ta.y}, {e.x - k * te.x, e.y - k * te.y}, e);
        t = t2;
    }
}

// Reads one d attribute. The text need not end in a zero byte, so reads of d_ are bounded by n_.
class PathParser {
public:
    PathParser(const char* d, size_t n, std::vector<SvgSubpath>* out) : d_(d), n_(n), b_(out) {}

    // Each pass handles one command with one set of arguments. When a number stands where a letter
    // could, the previous command is kept and repeated: "L1 2 3 4" draws two lines. On failure,
    // subpaths already finished remain in the output.
    bool Run(size_t* errorAt, std::string* message) {
        char command = 0;
        // Absolute position of the last second control (cubic) or of the control point
        // (quadratic); it is meaningful just after a curve of the same family, which lastCommand
        // tells.
        Point last2{0, 0};  // reflected control point source
        char lastCommand = 0;
        SkipSpace();
        while (at_ < n_) {
            char c = d_[at_];
            if (std::strchr("MmLlHhVvCcSsQqTtAaZz", c)) {
                if (!lastCommand && c != 'M' && c != 'm')
                    return Fail(errorAt, message, "path data must start with a move (M or m)");
                command = c;
                ++at_;
            } else if (!command) {
                return Fail(errorAt, message, "path data must start with a move (M or m)");
            } else if (command == 'Z' || command == 'z') {
                return Fail(errorAt, message, std::string("unexpected '") + c + "' after a close");
            } else if (!std::strchr("+-.0123456789", c)) {
                return Fail(errorAt, message, std::string("unknown path command '") + c + "'");
            }
            if (!lastCommand && command != 'M' && command != 'm')
                return Fail(errorAt, message, "path data must start with a move (M or m)");
            // Lower-case letters follow upper-case ones in ASCII, so this picks the relative
            // commands.
            bool rel = command >= 'a';
            Point cur = b_.current();
            // Seven is what an arc needs, the largest argument set.
            double v[7];
            switch (command) {
            case 'Z':
            case 'z':
                b_.Close();
                break;
            case 'M':
            case 'm':
                if (!Numbers(v, 2, errorAt, message)) return false;
                b_.MoveTo(rel ? Point{cur.x + v[0], cur.y + v[1]} : Point{v[0], v[1]});
                command = rel ? 'l' : 'L';  // further pairs are lines
                break;
            case 'L':
            case 'l':
                if (!Numbers(v, 2, errorAt, message)) return false;
                b_.LineTo(rel ? Point{cur.x + v[0], cur.y + v[1]} : Point{v[0], v[1]});
                break;
            case 'H':
            case 'h':
                if (!Numbers(v, 1, errorAt, message)) return false;
                b_.LineTo({rel ? cur.x + v[0] : v[0], cur.y});
                break;
            case 'V':
            case 'v':
                if (!Numbers(v, 1, errorAt, message)) return false;
                b_.LineTo({cur.x, rel ? cur.y + v[0] : v[0]});
                break;
            case 'C':
            case 'c':
            case 'S':
            case 's': {
                // The smooth forms omit the first control. After another cubic it is the last
                // second control mirrored through the current point: at (10,0) with last2 (8,3) it
                // becomes (12,-3). After other commands it is the current point.
                bool smooth = command == 'S' || command == 's';
                int k = smooth ? 4 : 6;
                if (!Numbers(v, k, errorAt, message)) return false;
                double ox = rel ? cur.x : 0, oy = rel ? cur.y : 0;
                Point c1 = cur;
                if (!smooth) c1 = {ox + v[0], oy + v[1]};
                else if (std::strchr("CcSs", lastCommand)) c1 = {2 * cur.x - last2.x, 2 * cur.y - last2.y};
                const double* q = smooth ? v : v + 2;
                Point c2{ox + q[0], oy + q[1]}, p{ox + q[2], oy + q[3]};
                b_.CurveTo(c1, c2, p);
                last2 = c2;
                break;
            }
            case 'Q':
            case 'q':
            case 'T':
            case 't': {
                bool smooth = command == 'T' || command == 't';
                if (!Numbers(v, smooth ? 2 : 4, errorAt, message)) return false;
                double ox = rel ? cur.x : 0, oy = rel ? cur.y : 0;
                Point ctrl = cur;
                if (!smooth) ctrl = {ox + v[0], oy + v[1]};
                else if (std::strchr("QqTt", lastCommand)) ctrl = {2 * cur.x - last2.x, 2 * cur.y - last2.y};
                Point p = smooth ? Point{ox + v[0], oy + v[1]} : Point{ox + v[2], oy + v[3]};
                // A quadratic equals the cubic whose controls lie two thirds of the way from each
                // end to its control point. In one dimension, from 0 to 6 with control 3, they are
                // 2 and 4.
                b_.CurveTo({cur.x + 2.0 / 3 * (ctrl.x - cur.x), cur.y + 2.0 / 3 * (ctrl.y - cur.y)},
                           {p.x + 2.0 / 3 * (ctrl.x - p.x), p.y + 2.0 / 3 * (ctrl.y - p.y)}, p);
                last2 = ctrl;
                break;
            }
            case 'A':
            case 'a': {
                // Flags are read apart from numbers because they may be written without
                // separators: in "a1 1 0 0110 10" the flags are 0 and 1 and the end is 10, 10.
                if (!Numbers(v, 3, errorAt, message) || !Flag(&v[3], errorAt, message) ||
                    !Flag(&v[4], errorAt, message) || !Numbers(v + 5, 2, errorAt, message))
                    return false;
                Point p = rel ? Point{cur.x + v[5], cur.y + v[6]} : Point{v[5], v[6]};
                ArcTo(b_, cur, v[0], v[1], v[2], v[3] != 0, v[4] != 0, p);
                break;
            }
            }
            if (b_.tooLong()) return Fail(errorAt, message, "a subpath has more than 65535 knots");
            lastCommand = command;
            SkipSpace();
            if (at_ < n_ && d_[at_] == ',') return Fail(errorAt, message, "unexpected ','");
        }
        // Writes out a subpath that no close ended; after a close there is nothing left to do.
        b_.End();
        return true;
    }

private:
    // Reports the cursor's position, so a caller that wants to point elsewhere moves at_ first.
    bool Fail(size_t* errorAt, std::string* message, const std::string& why) {
        *errorAt = at_;
        *message = why;
        return false;
    }
    void SkipSpace() {
        while (at_ < n_ && Space(d_[at_])) ++at_;
    }
    // Accepts one comma at most, so the second one in "1,,2" is where a number is reported
    // missing.
    void SkipSeparator() {
        SkipSpace();
        if (at_ < n_ && d_[at_] == ',') ++at_;
        SkipSpace();
    }
    // Scans the longest number and stops where the next begins, so "1.5.5" reads as 1.5 and .5,
    // and "1-2" as 1 and -2. On failure at_ returns to the number's start for the error message.
    bool Number(double* v, size_t* errorAt, std::string* message) {
        SkipSeparator();
        size_t s = at_;
        if (at_ < n_ && (d_[at_] == '+' || d_[at_] == '-')) ++at_;
        size_t digits = 0;
        while (at_ < n_ && d_[at_] >= '0' && d_[at_] <= '9') ++at_, ++digits;
        if (at_ < n_ && d_[at_] == '.') {
            ++at_;
            while (at_ < n_ && d_[at_] >= '0' && d_[at_] <= '9') ++at_, ++digits;
        }
        if (!digits) {
            at_ = s;
            return Fail(errorAt, message, at_ < n_ ? "expected a number" : "path data ends where a number is expected");
        }
        if (at_ < n_ && (d_[at_] == 'e' || d_[at_] == 'E')) {
            size_t e = at_++;
            if (at_ < n_ && (d_[at_] == '+' || d_[at_] == '-')) ++at_;
            size_t expDigits = 0;
            while (at_ < n_ && d_[at_] >= '0' && d_[at_] <= '9') ++at_, ++expDigits;
            if (!expDigits) at_ = e;  // "1e" is the number 1 followed by something else
        }
        // strtod needs a terminated string, and the copy also keeps it from reading further than
        // the scan did.
        std::string text(d_ + s, at_ - s);
        *v = std::strtod(text.c_str(), nullptr);
        // The bound also keeps sums and products of coordinates in later steps far from overflow.
        if (!std::isfinite(*v) || std::fabs(*v) > 1e9) {
            at_ = s;
            return Fail(errorAt, message, "number out of range: " + text);
        }
        return true;
    }
    bool Numbers(double* v, int k, size_t* errorAt, std::string* message) {
        for (int i = 0; i < k; ++i)
            if (!Number(&v[i], errorAt, message)) return false;
        return true;
    }
    bool Flag(double* v, size_t* errorAt, std::string* message) {
        SkipSeparator();
        if (at_ < n_ && (d_[at_] == '0' || d_[at_] == '1')) {
            *v = d_[at_++] - '0';
            return true;
        }
        return Fail(errorAt, message, "expected an arc flag (0 or 1)");
    }

    const char* d_;
    size_t n_;
    size_t at_ = 0;
    Builder b_;
};

void Position(const uint8_t* data, size_t offset, SvgError* error) {
    error->line = 1, error->column = 1;
    for (size_t i = 0; i < offset; ++i) {
        if (data[i] == '\n') ++error->line, error->column = 1;
        else ++error->column;
    }
}

bool NameChar(char c) { return !Space(c) && c != '=' && c != '/' && c != '>' && c != '<' && c != '"' && c != '\''; }

// The value is kept as a position in the file, not as text, so that an error inside it can be
// located.
struct Attribute {
    std::string name;
    size_t valueAt, valueSize;
};

// The attributes of the element whose name ends at *at; *at moves past the element's '>'.
bool Attributes(const char* s, size_t n, size_t* at, std::vector<Attribute>* out, size_t* errorAt, std::string* why) {
    size_t i = *at;
    while (true) {
        while (i < n && Space(s[i])) ++i;
        // The comma expressions fill in the error and return their last operand, false. *at is
        // left unchanged on failure.
        if (i >= n) return *errorAt = i, *why = "the file ends inside an element", false;
        if (s[i] == '>') break;
        if (s[i] == '/' && i + 1 < n && s[i + 1] == '>') {
            ++i;
            break;
        }
        size_t nameAt = i;
        while (i < n && NameChar(s[i])) ++i;
        // Without this check a character that cannot belong to a name, such as a stray '=', would
        // yield an empty name.
        if (i == nameAt) return *errorAt = i, *why = std::string("unexpected '") + s[i] + "' in an element", false;
        std::string name(s + nameAt, i - nameAt);
        while (i < n && Space(s[i])) ++i;
        if (i >= n || s[i] != '=') return *errorAt = i, *why = "attribute " + name + " has no value", false;
        ++i;
        while (i < n && Space(s[i])) ++i;
        if (i >= n || (s[i] != '"' && s[i] != '\'')) return *errorAt = i, *why = "attribute " + name + " needs a quoted value", false;
        char quote = s[i++];
        size_t valueAt = i;
        while (i < n && s[i] != quote) ++i;
        if (i >= n) return *errorAt = valueAt - 1, *why = "attribute " + name + " has no closing quote", false;
        out->push_back({name, valueAt, i - valueAt});
        ++i;
    }
    *at = i + 1;
    return true;
}

// Accepts a positive plain number or one in px, so "100%" is refused. *v is overwritten even then.
bool ParseLength(const char* s, size_t n, double* v) {
    std::string text(s, n);
    char* end;
    *v = std::strtod(text.c_str(), &end);
    std::string unit = end;
    return std::isfinite(*v) && *v > 0 && (unit.empty() || unit == "px");
}

}  // namespace

// Empty data succeeds and gives no subpaths.
bool ReadPathData(const char* d, size_t size, std::vector<SvgSubpath>* out, size_t* errorOffset, std::string* message) {
    out->clear();
    PathParser parser(d, size, out);
    return parser.Run(errorOffset, message);
}

// Nesting is not tracked: path elements are taken in file order wherever they stand, and of their
// attributes just d is used. On failure *out may already hold a view box or earlier paths.
bool ReadSvgPaths(const uint8_t* data, size_t size, SvgPathSet* out, SvgError* error) {
    *out = SvgPathSet{};
    const char* s = reinterpret_cast<const char*>(data);
    size_t i = 0, errorAt = 0;
    std::string why;
    bool sawSvg = false;
    double width = 0, height = 0;
    auto fail = [&](size_t at, const std::string& message) {
        Position(data, at, error);
        error->message = message;
        return false;
    };
    while (i < size) {
        if (s[i] != '<') {
            ++i;
            continue;
        }
        // Comments come before the other '<!' forms because they may contain '>' or whole tags,
        // which must not be read as elements.
        if (size - i >= 4 && !memcmp(s + i, "<!--", 4)) {
            size_t end = std::string_view(s, size).find("-->", i + 4);
            if (end == std::string_view::npos) return fail(i, "comment is not closed");
            i = end + 3;
            continue;
        }
        if (i + 1 < size && (s[i + 1] == '?' || s[i + 1] == '!' || s[i + 1] == '/')) {
            const void* end = memchr(s + i, '>', size - i);
            if (!end) return fail(i, "the file ends inside a tag");
            i = size_t(static_cast<const char*>(end) - s) + 1;
            continue;
        }
        size_t nameAt = i + 1, j = nameAt;
        while (j < size && NameChar(s[j])) ++j;
        std::string name(s + nameAt, j - nameAt);
        if (name.empty()) return fail(i, "'<' does not start an element");
        std::vector<Attribute> attributes;
        size_t elementAt = i;
        if (!Attributes(s, size, &j, &attributes, &errorAt, &why)) return fail(errorAt, why);
        i = j;
        // Later svg elements, such as nested ones, leave the view box alone.
        if (name == "svg" && !sawSvg) {
            sawSvg = true;
            for (const Attribute& a : attributes) {
                const char* v = s + a.valueAt;
                if (a.name == "viewBox") {
                    std::string text(v, a.valueSize);
                    for (char& c : text)
                        if (c == ',') c = ' ';
                    double x, y, w, h;
                    char tail;
                    // The trailing %c catches a fifth item: "0 0 32 32" converts four values, "0 0
                    // 32 32 5" five and is refused. Writing !(w > 0) also refuses NaN.
                    if (sscanf(text.c_str(), "%lf %lf %lf %lf %c", &x, &y, &w, &h, &tail) != 4 || !(w > 0) || !(h > 0) ||
                        !std::isfinite(x + y + w + h))
                        return fail(a.valueAt, "viewBox must be four numbers with a positive width and height");
                    out->hasViewBox = true;
                    out->viewX = x, out->viewY = y, out->viewWidth = w, out->viewHeight = h;
                } else if ((a.name == "width" || a.name == "height") &&
                           !ParseLength(v, a.valueSize, a.name == "width" ? &width : &height)) {
                    // Both are marked, so the other attribute's valid value cannot supply a view
                    // box alone, whichever comes first.
                    width = height = -1;  // a length in other units: ignored, like a missing one
                }
            }
            // Decided after the loop, so a viewBox attribute wins over width and height in
            // whatever order they appear. The origin then keeps its default.
            if (!out->hasViewBox && width > 0 && height > 0) {
                out->hasViewBox = true;
                out->viewWidth = width, out->viewHeight = height;
            }
        }
        if (name != "path") continue;
        const Attribute* d = nullptr;
        // The loop does not stop at a match, so a repeated d attribute counts with its last value.
        for (const Attribute& a : attributes)
            if (a.name == "d") d = &a;
        if (!d) return fail(elementAt, "<path> without a d attribute");
        std::vector<SvgSubpath> subpaths;
        if (!ReadPathData(s + d->valueAt, d->valueSize, &subpaths, &errorAt, &why))
            return fail(d->valueAt + errorAt, why);
        out->paths.push_back(std::move(subpaths));
    }
    if (!sawSvg) return fail(0, "no <svg> element");
    if (out->paths.empty()) return fail(size, "no <path d=\"...\"> element");
    return true;
}

}  // namespace qbhost
