// Builds the resource library's data from the text sources in resources/.
//
//   pm_rscgen <resources folder> <output .cpp> <program folder>
//
// strings.txt holds the string table, every *.rc file dialog templates and menus, and
// images/images.txt lists the pictures: each is drawn from an SVG file at every size it is
// listed with and kept as PNG. Templates are checked here, so a template that would not load
// at run time stops the build. The tray icons are written as .ico files into the program
// folder, where the program loads them from.
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/template_format.h"

namespace fs = std::filesystem;

namespace {

int g_errors = 0;

void fail(const std::string& where, const std::string& what) {
    std::fprintf(stderr, "%s: error: %s\n", where.c_str(), what.c_str());
    ++g_errors;
}

// A C string literal: printable ASCII as it is, everything else as octal escapes.
std::string literal(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F && c != '?') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

// ---- strings --------------------------------------------------------------------------------

// Lines: <id> "text", with \n, \t, \" and \\ in the text; '#' starts a comment line.
std::map<uint32_t, std::string> readStrings(const fs::path& file) {
    std::map<uint32_t, std::string> strings;
    std::ifstream in(file);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        std::string where = file.string() + ":" + std::to_string(n);
        size_t a = line.find_first_not_of(" \t\r");
        if (a == std::string::npos || line[a] == '#')
            continue;
        size_t digitsEnd = line.find_first_not_of("0123456789", a);
        if (digitsEnd == a || digitsEnd == std::string::npos) {
            fail(where, "expected <id> \"text\"");
            continue;
        }
        uint32_t id = static_cast<uint32_t>(std::stoul(line.substr(a, digitsEnd - a)));
        size_t q = line.find('"', digitsEnd);
        size_t end = line.find_last_of('"');
        if (q == std::string::npos || end == q) {
            fail(where, "the text must stand in double quotes");
            continue;
        }
        std::string raw = line.substr(q + 1, end - q - 1), text;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 1 < raw.size()) {
                char e = raw[++i];
                text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            } else {
                text += raw[i];
            }
        }
        if (!strings.emplace(id, text).second)
            fail(where, "string " + std::to_string(id) + " is defined twice");
    }
    return strings;
}

// ---- templates ------------------------------------------------------------------------------

struct Block {
    uint32_t id;
    bool menu;
    std::string text;
    std::string where;
};

// The words of a line, without a trailing comment.
std::vector<std::string> words(const std::string& line) {
    std::string text = line.substr(0, std::min(line.find("//"), line.find('#')));
    std::istringstream s(text);
    std::vector<std::string> out;
    std::string w;
    while (s >> w) {
        for (char& c : w)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        out.push_back(w);
    }
    return out;
}

// Cuts a file into its DIALOG and MENU blocks, each from its head line to its closing END.
std::vector<Block> splitBlocks(const fs::path& file) {
    std::vector<Block> blocks;
    std::ifstream in(file);
    std::string line;
    Block* current = nullptr;
    int depth = 0, n = 0;
    while (std::getline(in, line)) {
        ++n;
        std::vector<std::string> w = words(line);
        if (!current) {
            bool head =
                w.size() >= 2 && !w[0].empty() &&
                w[0].find_first_not_of("0123456789") == std::string::npos &&
                (w[1] == "DIALOG" || w[1] == "DIALOGEX" || w[1] == "MENU" || w[1] == "MENUEX");
            if (head) {
                blocks.push_back({static_cast<uint32_t>(std::stoul(w[0])), w[1][0] == 'M',
                                  line + "\n", file.string() + ":" + std::to_string(n)});
                current = &blocks.back();
                depth = 0;
            }
            continue;
        }
        current->text += line + "\n";
        if (w.size() == 1 && (w[0] == "BEGIN" || w[0] == "{"))
            ++depth;
        else if (w.size() == 1 && (w[0] == "END" || w[0] == "}") && --depth == 0)
            current = nullptr;
    }
    if (current)
        fail(current->where, "block without its closing END");
    return blocks;
}

// ---- images ---------------------------------------------------------------------------------

struct ImageEntry {
    int kind; // 3 icon, 4 bitmap, 0 tray icon file
    uint32_t id = 0;
    std::string file;    // svg
    std::string icoName; // tray icons
    std::vector<std::pair<int, int>> sizes;
    std::string where;
};

std::vector<ImageEntry> readImageList(const fs::path& file) {
    std::vector<ImageEntry> specs;
    std::ifstream in(file);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        std::istringstream s(line);
        std::string kind;
        if (!(s >> kind) || kind[0] == '#')
            continue;
        ImageEntry entry;
        entry.where = file.string() + ":" + std::to_string(n);
        if (kind == "icon" || kind == "bitmap") {
            entry.kind = kind == "icon" ? 3 : 4;
            s >> entry.id;
        } else if (kind == "tray") {
            entry.kind = 0;
            s >> entry.icoName;
        } else {
            fail(entry.where, "unknown image kind '" + kind + "'");
            continue;
        }
        s >> entry.file;
        std::string size;
        while (s >> size) {
            int w = 0, h = 0;
            if (std::sscanf(size.c_str(), "%dx%d", &w, &h) == 2 ||
                std::sscanf(size.c_str(), "%d", &w) == 1) {
                if (h == 0)
                    h = w;
                entry.sizes.emplace_back(w, h);
            }
        }
        if (entry.file.empty() || entry.sizes.empty())
            fail(entry.where, "expected a file and at least one size");
        else
            specs.push_back(entry);
    }
    return specs;
}

// Draws the SVG into a transparent picture of the given size, keeping its proportions and
// centring it.
QImage render(QSvgRenderer& svg, int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QSizeF natural = svg.viewBoxF().size();
    if (natural.isEmpty())
        natural = QSizeF(w, h);
    double scale = std::min(w / natural.width(), h / natural.height());
    QSizeF drawn = natural * scale;
    QRectF target((w - drawn.width()) / 2, (h - drawn.height()) / 2, drawn.width(), drawn.height());
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p, target);
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

QByteArray png(const QImage& img) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

void put16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void put32(std::string& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v & 0xFFFF));
    put16(out, static_cast<uint16_t>(v >> 16));
}

// An .ico file whose images are stored as PNG, as icon files have allowed for long.
bool writeIco(const fs::path& path, const std::vector<QImage>& images) {
    std::string out;
    put16(out, 0);
    put16(out, 1);
    put16(out, static_cast<uint16_t>(images.size()));
    std::vector<QByteArray> data;
    for (const QImage& img : images)
        data.push_back(png(img));
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        out += static_cast<char>(images[i].width() >= 256 ? 0 : images[i].width());
        out += static_cast<char>(images[i].height() >= 256 ? 0 : images[i].height());
        out += '\0'; // no palette
        out += '\0';
        put16(out, 1);  // planes
        put16(out, 32); // bits per pixel
        put32(out, static_cast<uint32_t>(data[i].size()));
        put32(out, offset);
        offset += static_cast<uint32_t>(data[i].size());
    }
    for (const QByteArray& d : data)
        out.append(d.constData(), static_cast<size_t>(d.size()));
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(out.data(), static_cast<std::streamsize>(out.size()));
    return bool(f);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <resources folder> <output .cpp> <program folder>\n",
                     argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const fs::path root = argv[1];
    const fs::path output = argv[2];
    const fs::path programDir = argv[3];

    std::map<uint32_t, std::string> strings = readStrings(root / "strings.txt");

    std::map<uint32_t, Block> dialogs, menus;
    std::vector<fs::path> rcFiles;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().extension() == ".rc")
            rcFiles.push_back(entry.path());
    std::sort(rcFiles.begin(), rcFiles.end());
    for (const fs::path& file : rcFiles) {
        for (Block& b : splitBlocks(file)) {
            std::string error;
            if (b.menu) {
                if (!pm::ui::parseMenuTemplate(b.text, &error))
                    fail(b.where, error);
                else if (!menus.emplace(b.id, b).second)
                    fail(b.where, "menu " + std::to_string(b.id) + " is defined twice");
                continue;
            }
            std::optional<pm::ui::DialogTemplate> t = pm::ui::parseDialogTemplate(b.text, &error);
            if (!t) {
                fail(b.where, error);
                continue;
            }
            for (const std::string& problem : pm::ui::checkDialogTemplate(*t))
                fail(b.where, problem);
            if (!dialogs.emplace(b.id, b).second)
                fail(b.where, "dialog " + std::to_string(b.id) + " is defined twice");
        }
    }

    struct Picture {
        int kind;
        uint32_t id;
        int w, h;
        QByteArray png;
    };
    std::vector<Picture> pictures;
    std::set<std::pair<int, uint32_t>> seen;
    for (const ImageEntry& entry : readImageList(root / "images" / "images.txt")) {
        QSvgRenderer svg(QString::fromStdString((root / "images" / entry.file).string()));
        if (!svg.isValid()) {
            fail(entry.where, "cannot read " + entry.file);
            continue;
        }
        if (entry.kind == 0) {
            std::vector<QImage> images;
            for (auto [w, h] : entry.sizes)
                images.push_back(render(svg, w, h));
            if (!writeIco(programDir / entry.icoName, images))
                fail(entry.where, "cannot write " + (programDir / entry.icoName).string());
            continue;
        }
        if (!seen.insert({entry.kind, entry.id}).second)
            fail(entry.where, "image " + std::to_string(entry.id) + " is listed twice");
        for (auto [w, h] : entry.sizes)
            pictures.push_back({entry.kind, entry.id, w, h, png(render(svg, w, h))});
    }
    if (g_errors)
        return 1;

    std::ostringstream out;
    out << "// Generated by pm_rscgen from resources/; do not edit.\n"
        << "#include \"components/resources/resource_data.h\"\n\nnamespace quillon {\n\n";
    out << "const TextEntry kStrings[] = {\n";
    for (auto& [id, text] : strings)
        out << "    {" << id << "u, " << literal(text) << "},\n";
    out << "};\nconst unsigned kStringCount = " << strings.size() << ";\n\n";
    auto textTable = [&](const char* name, const std::map<uint32_t, Block>& blocks) {
        out << "const TextEntry " << name << "[] = {\n";
        for (auto& [id, b] : blocks)
            out << "    {" << id << "u, " << literal(b.text) << "},\n";
        if (blocks.empty())
            out << "    {0u, nullptr},\n";
        out << "};\nconst unsigned " << name << "Count = " << blocks.size() << ";\n\n";
    };
    textTable("kDialogs", dialogs);
    textTable("kMenus", menus);
    for (size_t i = 0; i < pictures.size(); ++i) {
        out << "static const unsigned char picture" << i << "[] = {";
        const QByteArray& d = pictures[i].png;
        for (qsizetype j = 0; j < d.size(); ++j) {
            if (j % 20 == 0)
                out << "\n   ";
            out << " " << static_cast<unsigned>(static_cast<unsigned char>(d[j])) << ",";
        }
        out << "\n};\n";
    }
    out << "\nconst ImageEntry kImages[] = {\n";
    for (size_t i = 0; i < pictures.size(); ++i)
        out << "    {" << pictures[i].kind << ", " << pictures[i].id << "u, " << pictures[i].w
            << ", " << pictures[i].h << ", picture" << i << ", " << pictures[i].png.size()
            << "u},\n";
    out << "};\nconst unsigned kImageCount = " << pictures.size()
        << ";\n\n} // namespace quillon\n";

    std::ofstream f(output, std::ios::trunc);
    f << out.str();
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", output.string().c_str());
        return 1;
    }
    return 0;
}
