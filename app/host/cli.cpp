#include "host/cli.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/document.h"
#include "host/driver_win32.h"
#include "host/handles.h"
#include "host/descriptors.h"
#include "host/host.h"
#include "host/image_io.h"
#include "host/path_records.h"
#include "host/svg_path.h"
#include "host/module_loader.h"
#include "host/property_list.h"
#include "host/suites.h"

using namespace hostapi;

namespace qbhost {

namespace {

const char* kUsage =
    "usage: quillbend COMMAND [ARGUMENTS]\n"
    "\n"
    "commands:\n"
    "  info MODULE                   print the module's property list\n"
    "  about MODULE [--screenshot FILE]\n"
    "                                show the module's about box (Windows: save a picture of it)\n"
    "  call MODULE SELECTOR...       call the entry point with these selectors in order and\n"
    "                                print each result (for tests)\n"
    "  apply --image IN --path FILE.svg -o OUT [options]\n"
    "                                run the filter on an image along an SVG path\n"
    "      --module FILE   the module (default: the one beside quillbend)\n"
    "      --records FILE  raw 26-byte path records instead of --path (--size WxH without --image)\n"
    "      --target N      the target path (default 0, the first)\n"
    "      --no-paths      a document without paths\n"
    "      --no-target-path  paths, but none targeted\n"
    "      --dialog        ask for the dialog (parameters call first)\n"
    "      --record FILE   save the descriptor the module writes\n"
    "      --replay FILE   hand the module a recorded descriptor\n"
    "  paths FILE.svg --size WxH      list the path records made from an SVG file\n"
    "  demo                          run the bundled examples with the module beside quillbend\n"
    "  --help                        this text\n"
    "\n"
    "document options (call):\n"
    "  --size WxH  --mode rgb|gray|duotone  --transparency none|editable|locked\n"
    "  --selection  --layer-mask  --alpha NAME\n"
    "\n"
    "faults (call, for tests):\n"
    "  --fail-buffer N        the N-th buffer allocation fails\n"
    "  --fail-handle N        the N-th handle the module creates fails\n"
    "  --refuse-suite NAME    the basic suite refuses this suite\n"
    "  --no-property-procs    leave out the property procedures\n"
    "  --handle-procs N       announce N handle procedures\n"
    "  --no-display-pixels    leave out the pixel display procedure\n"
    "  --no-document          leave out the document description\n"
    "  --fail-ports           every channel-port call fails\n"
    "  --fail-property KEY[=ERR]  this property request fails with host error ERR (-1)\n";

int Usage(const std::string& why) {
    fprintf(stderr, "quillbend: %s\n(quillbend --help lists the commands)\n", why.c_str());
    return 2;
}

const char* KindName(int32_t kind) { return kind == 1 ? "stop" : kind == 2 ? "exclamation" : "information"; }

void PrintMessages(const std::vector<Message>& messages) {
    for (const Message& m : messages) {
        std::string text = m.text;
        for (char& c : text)
            if (c == '\n' || c == '\r') c = ' ';
        printf("message (%s) \"%s\": %s\n", KindName(m.kind), m.caption.c_str(), text.c_str());
    }
}

bool ParseLong(const char* s, long* v) {
    if (!s || !*s) return false;
    char* end;
    *v = strtol(s, &end, 0);
    return *end == 0;
}

FourCC ParseKey(const std::string& s) {
    if (s.size() != 4) return 0;
    return FourCC(uint8_t(s[0])) << 24 | FourCC(uint8_t(s[1])) << 16 | FourCC(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

// Options common to the commands that run the module.
struct RunOptions {
    std::string module;
    std::vector<int16_t> selectors;
    Faults faults;
    int32_t width = 64, height = 64;
    int16_t mode = plugInModeRGBColor;
    Transparency transparency = Transparency::Editable;
    bool selection = false, layerMask = false;
    std::vector<std::string> alphas;
    DriverOptions driver;
};

// Reads one option at argv[*i]; false with *error on a bad one, unknown when it isn't ours.
bool ParseRunOption(int argc, char** argv, int* i, RunOptions* o, std::string* error, bool* known) {
    std::string a = argv[*i];
    *known = true;
    auto value = [&]() -> const char* {
        if (*i + 1 >= argc) {
            *error = a + " needs a value";
            return nullptr;
        }
        return argv[++*i];
    };
    long n;
    const char* v;
    if (a == "--fail-buffer" || a == "--fail-handle" || a == "--handle-procs") {
        if (!(v = value())) return false;
        if (!ParseLong(v, &n) || n < 0) return *error = a + ": not a count: " + v, false;
        if (a == "--fail-buffer") o->faults.failBufferAllocation = n;
        else if (a == "--fail-handle") o->faults.failHandleAllocation = n;
        else o->faults.handleProcCount = int16_t(n);
    } else if (a == "--refuse-suite") {
        if (!(v = value())) return false;
        o->faults.refuseSuite = v;
    } else if (a == "--no-property-procs") {
        o->faults.noPropertyProcs = true;
    } else if (a == "--no-display-pixels") {
        o->faults.noDisplayPixels = true;
    } else if (a == "--no-document") {
        o->faults.noDocument = true;
    } else if (a == "--fail-ports") {
        o->faults.failChannelPorts = true;
    } else if (a == "--fail-property") {
        if (!(v = value())) return false;
        std::string s = v, key = s.substr(0, s.find('='));
        o->faults.failProperty = ParseKey(key);
        if (!o->faults.failProperty) return *error = a + ": not a four-character key: " + key, false;
        if (s.find('=') != std::string::npos) {
            if (!ParseLong(s.c_str() + s.find('=') + 1, &n) || n < -32768 || n > 32767)
                return *error = a + ": not a 16-bit error code: " + s, false;
            o->faults.propertyError = OSErr(n);
        }
    } else if (a == "--size") {
        if (!(v = value())) return false;
        int w = 0, h = 0;
        char tail = 0;
        if (sscanf(v, "%dx%d%c", &w, &h, &tail) != 2 || w < 1 || h < 1 || w > 30000 || h > 30000)
            return *error = a + ": expected WxH with sides 1..30000, got " + v, false;
        o->width = w, o->height = h;
    } else if (a == "--mode") {
        if (!(v = value())) return false;
        std::string m = v;
        if (m == "rgb") o->mode = plugInModeRGBColor;
        else if (m == "gray") o->mode = plugInModeGrayScale;
        else if (m == "duotone") o->mode = plugInModeDuotone;
        else return *error = a + ": expected rgb, gray or duotone, got " + m, false;
    } else if (a == "--transparency") {
        if (!(v = value())) return false;
        std::string m = v;
        if (m == "none") o->transparency = Transparency::None;
        else if (m == "editable") o->transparency = Transparency::Editable;
        else if (m == "locked") o->transparency = Transparency::Locked;
        else return *error = a + ": expected none, editable or locked, got " + m, false;
    } else if (a == "--selection") {
        o->selection = true;
    } else if (a == "--layer-mask") {
        o->layerMask = true;
    } else if (a == "--alpha") {
        if (!(v = value())) return false;
        o->alphas.push_back(v);
    } else if (a == "--screenshot") {
        if (!(v = value())) return false;
        o->driver.screenshot = v;
    } else if (a == "--timeout") {
        if (!(v = value())) return false;
        if (!ParseLong(v, &n) || n < 1) return *error = a + ": not a number of seconds: " + v, false;
        o->driver.timeoutMs = int(n * 1000);
    } else {
        *known = false;
    }
    return true;
}

void SetUpDocument(Document& d, const RunOptions& o) {
    d.SetTransparency(o.transparency, o.transparency == Transparency::None ? 255 : 0);
    if (o.selection) d.SetSelection();
    if (o.layerMask) d.AddLayerMask();
    for (const auto& name : o.alphas) d.AddAlpha(name);
}

bool LoadModule(Module& m, const std::string& path) {
    std::string error;
    if (m.Load(path, &error)) return true;
    fprintf(stderr, "quillbend: %s\n", error.c_str());
    return false;
}

int Info(int argc, char** argv) {
    if (argc != 3) return Usage("info takes one module file");
    Module m;
    if (!LoadModule(m, argv[2])) return 1;
    printf("module:            %s\n%s", m.path().c_str(), FormatPropertyList(m.properties()).c_str());
    return 0;
}

// Runs calls with the driver watching (Windows) and collects what the module showed.
int16_t DrivenCall(Host& host, Driver& driver, int16_t selector) {
    host.SetWindow(driver.ownerWindow());
    int16_t r = host.Call(selector);
    for (Message& m : driver.TakeMessages()) host.messages().push_back(std::move(m));
    return r;
}

int About(int argc, char** argv) {
    RunOptions o;
    if (argc < 3) return Usage("about takes a module file");
    o.module = argv[2];
    for (int i = 3; i < argc; ++i) {
        std::string error;
        bool known;
        if (!ParseRunOption(argc, argv, &i, &o, &error, &known)) return Usage(error);
        if (!known) return Usage(std::string("about: unknown option ") + argv[i]);
    }
    Module m;
    if (!LoadModule(m, o.module)) return 1;
    Document d(o.width, o.height, o.mode);
    Host host(m, d, o.faults);
    int16_t r;
    bool shot;
    std::string shotError;
    {
        Driver driver(o.driver);
        r = DrivenCall(host, driver, filterSelectorAbout);
        shot = driver.screenshotSaved();
        shotError = driver.screenshotError();
    }
    PrintMessages(host.messages());
    printf("about: result %d\n", r);
    if (!o.driver.screenshot.empty()) {
        if (!shot) {
            fprintf(stderr, "quillbend: %s: no screenshot taken%s%s\n", o.driver.screenshot.c_str(),
                    shotError.empty() ? "" : ": ", shotError.c_str());
            return 1;
        }
        printf("screenshot: %s\n", o.driver.screenshot.c_str());
    }
    return r == 0 ? 0 : 3;
}

int Call(int argc, char** argv) {
    RunOptions o;
    if (argc < 3) return Usage("call takes a module file and selectors");
    o.module = argv[2];
    for (int i = 3; i < argc; ++i) {
        std::string error;
        bool known;
        if (!ParseRunOption(argc, argv, &i, &o, &error, &known)) return Usage(error);
        if (known) continue;
        long s;
        if (!ParseLong(argv[i], &s) || s < -32768 || s > 32767)
            return Usage(std::string("call: not a selector or option: ") + argv[i]);
        o.selectors.push_back(int16_t(s));
    }
    if (o.selectors.empty()) return Usage("call: no selectors given");
    Module m;
    if (!LoadModule(m, o.module)) return 1;
    Document d(o.width, o.height, o.mode);
    SetUpDocument(d, o);
    Host host(m, d, o.faults);
    int16_t last = 0;
    {
        Driver driver(o.driver);
        for (int16_t s : o.selectors) {
            size_t before = host.messages().size();
            last = DrivenCall(host, driver, s);
            std::vector<Message> shown(host.messages().begin() + long(before), host.messages().end());
            PrintMessages(shown);
            printf("selector %d: result %d\n", s, last);
        }
    }
    Handle params = host.record().parameters;
    printf("parameters: %s", params ? "present" : "none");
    if (params && HandleSize(params) > 0) printf(", first byte %u", HandleBytes(params)[0]);
    printf("\nhandles: %ld created, %ld live\n", Handles().created, Handles().live);
    printf("suites: %ld acquired, %ld released\n", Suites().acquired, Suites().released);
    return last == 0 ? 0 : 3;
}


// A document from the input image: grey or RGB layer, an alpha channel as editable
// transparency.
void DocumentFromImage(const Image& image, RunOptions& o, std::unique_ptr<Document>* out) {
    bool gray = image.channels <= 2, alpha = image.channels == 2 || image.channels == 4;
    o.width = image.width, o.height = image.height;
    auto d = std::make_unique<Document>(image.width, image.height, gray ? int16_t(plugInModeGrayScale) : o.mode);
    if (gray) o.mode = plugInModeGrayScale;
    auto layer = d->layer();
    for (size_t i = 0; i < size_t(image.width) * size_t(image.height); ++i)
        for (size_t c = 0; c < layer.size(); ++c) layer[c]->pixels[i] = image.pixels[i * size_t(image.channels) + c];
    if (alpha && o.transparency == Transparency::None) o.transparency = Transparency::Editable;
    Transparency t = alpha ? o.transparency : (o.transparency == Transparency::Editable ? Transparency::None : o.transparency);
    d->SetTransparency(t, 255);
    if (alpha && d->transparency())
        for (size_t i = 0; i < size_t(image.width) * size_t(image.height); ++i)
            d->transparency()->pixels[i] = image.pixels[i * size_t(image.channels) + size_t(image.channels - 1)];
    if (o.selection) d->SetSelection();
    if (o.layerMask) d->AddLayerMask();
    for (const auto& name : o.alphas) d->AddAlpha(name);
    d->UpdateMerged();
    *out = std::move(d);
}

Image ImageFromDocument(Document& d) {
    Image image;
    auto layer = d.layer();
    bool alpha = d.transparency() != nullptr;
    image.width = d.width(), image.height = d.height();
    image.channels = int(layer.size()) + (alpha ? 1 : 0);
    image.pixels.resize(size_t(d.width()) * size_t(d.height()) * size_t(image.channels));
    for (size_t i = 0; i < size_t(d.width()) * size_t(d.height()); ++i) {
        for (size_t c = 0; c < layer.size(); ++c) image.pixels[i * size_t(image.channels) + c] = layer[c]->pixels[i];
        if (alpha) image.pixels[i * size_t(image.channels) + layer.size()] = d.transparency()->pixels[i];
    }
    return image;
}

bool LoadSvg(const std::string& file, SvgPathSet* set) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(file, &bytes, &error)) {
        fprintf(stderr, "quillbend: %s\n", error.c_str());
        return false;
    }
    SvgError e;
    if (!ReadSvgPaths(bytes.data(), bytes.size(), set, &e)) {
        fprintf(stderr, "quillbend: %s:%zu:%zu: %s\n", file.c_str(), e.line, e.column, e.message.c_str());
        return false;
    }
    return true;
}

int Apply(int argc, char** argv) {
    RunOptions o;
    o.transparency = Transparency::None;
    std::string imageFile, svgFile, recordsFile, outFile, recordFile, replayFile;
    long target = 0;
    bool noPaths = false, noTarget = false, dialog = false, sizeGiven = false;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i], error;
        bool known;
        if (a == "--size") sizeGiven = true;
        if (!ParseRunOption(argc, argv, &i, &o, &error, &known)) return Usage(error);
        if (known) continue;
        auto value = [&](std::string* v) {
            if (i + 1 >= argc) return false;
            *v = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--image" && value(&imageFile)) continue;
        if (a == "--path" && value(&svgFile)) continue;
        if (a == "--records" && value(&recordsFile)) continue;
        if ((a == "-o" || a == "--output") && value(&outFile)) continue;
        if (a == "--module" && value(&o.module)) continue;
        if (a == "--record" && value(&recordFile)) continue;
        if (a == "--replay" && value(&replayFile)) continue;
        if (a == "--target" && value(&v)) {
            if (!ParseLong(v.c_str(), &target) || target < 0) return Usage("--target: not a path index: " + v);
            continue;
        }
        if (a == "--no-paths") noPaths = true;
        else if (a == "--no-target-path") noTarget = true;
        else if (a == "--dialog") dialog = true;
        else if (a == "--preset") return Usage("--preset: presets are not passed through the host interface yet");
        else return Usage("apply: unknown option or missing value: " + a);
    }
    if (imageFile.empty() && !sizeGiven) return Usage("apply needs --image (or --size for a blank document)");
    if (!svgFile.empty() && !recordsFile.empty()) return Usage("apply takes --path or --records, not both");
    if (outFile.empty()) return Usage("apply needs -o OUTPUT");
    if (o.module.empty()) o.module = ModuleBesideProgram(argv[0]);
    if (o.module.empty()) return Usage("apply: no module beside quillbend; name one with --module");

    // Every input is read and checked before the module runs.
    std::unique_ptr<Document> doc;
    std::string error;
    if (!imageFile.empty()) {
        Image image;
        if (!ReadImage(imageFile, &image, &error)) return fprintf(stderr, "quillbend: %s\n", error.c_str()), 1;
        DocumentFromImage(image, o, &doc);
    } else {
        doc = std::make_unique<Document>(o.width, o.height, o.mode);
        SetUpDocument(*doc, o);
    }
    if (!svgFile.empty()) {
        SvgPathSet set;
        if (!LoadSvg(svgFile, &set)) return 1;
        for (const auto& path : set.paths) doc->paths().push_back(PathRecords(path, set, doc->width(), doc->height()));
    }
    if (!recordsFile.empty()) {
        std::vector<uint8_t> records;
        if (!ReadWholeFile(recordsFile, &records, &error)) return fprintf(stderr, "quillbend: %s\n", error.c_str()), 1;
        doc->paths().push_back(std::move(records));
    }
    if (noPaths) doc->paths().clear();
    doc->targetPath = noTarget ? -1 : int32_t(target);
    if (!noTarget && !doc->paths().empty() && size_t(target) >= doc->paths().size())
        return Usage("--target " + std::to_string(target) + ": the document has " + std::to_string(doc->paths().size()) + " paths");

    PIDescriptorParameters descriptor{0, int16_t(dialog ? plugInDialogDisplay : plugInDialogDontDisplay),
                                      plugInDialogOptional, nullptr, WriteDescriptorProcedures(), ReadDescriptorProcedures()};
    if (!replayFile.empty()) {
        std::vector<uint8_t> bytes;
        std::vector<DescriptorEntry> entries;
        if (!ReadWholeFile(replayFile, &bytes, &error) || !ParseDescriptor(bytes, &entries, &error))
            return fprintf(stderr, "quillbend: %s: %s\n", replayFile.c_str(), error.c_str()), 1;
        descriptor.descriptor = NewHandleWith(bytes.data(), int32_t(bytes.size()));
    }

    Module m;
    if (!LoadModule(m, o.module)) return 1;
    Host host(m, *doc, o.faults);
    host.SetDescriptorParameters(&descriptor);
    host.SetProgress(true);
    int16_t r;
    {
        Driver driver(o.driver);
        host.SetWindow(driver.ownerWindow());
        r = host.Run(dialog);
        for (Message& msg : driver.TakeMessages()) host.messages().push_back(msg);
    }
    PrintMessages(host.messages());
    if (r != 0) {
        fprintf(stderr, "quillbend: the module ended with result %d; %s not written\n", r, outFile.c_str());
        if (descriptor.descriptor) DisposeHandle(descriptor.descriptor);
        return 3;
    }
    if (!recordFile.empty()) {
        if (!descriptor.descriptor) {
            fprintf(stderr, "quillbend: %s: the module wrote no descriptor\n", recordFile.c_str());
        } else {
            std::vector<uint8_t> bytes = HandleBytes(descriptor.descriptor);
            if (!WriteFileAtomically(recordFile, bytes.data(), bytes.size(), &error))
                return fprintf(stderr, "quillbend: %s\n", error.c_str()), 1;
        }
    }
    if (descriptor.descriptor) DisposeHandle(descriptor.descriptor);
    if (!WriteImage(outFile, ImageFromDocument(*doc), &error)) return fprintf(stderr, "quillbend: %s\n", error.c_str()), 1;
    printf("wrote %s\n", outFile.c_str());
    return 0;
}

int Paths(int argc, char** argv) {
    RunOptions o;
    if (argc < 3) return Usage("paths takes an SVG file");
    for (int i = 3; i < argc; ++i) {
        std::string error;
        bool known;
        if (!ParseRunOption(argc, argv, &i, &o, &error, &known)) return Usage(error);
        if (!known) return Usage(std::string("paths: unknown option ") + argv[i]);
    }
    SvgPathSet set;
    if (!LoadSvg(argv[2], &set)) return 1;
    for (size_t i = 0; i < set.paths.size(); ++i)
        printf("path %zu:\n%s", i, DescribeRecords(PathRecords(set.paths[i], set, o.width, o.height)).c_str());
    return 0;
}

int Demo(int argc, char** argv) {
    if (argc != 2) return Usage("demo takes no arguments yet");
    std::string module = ModuleBesideProgram(argv[0]);
    if (module.empty()) {
        fprintf(stderr, "quillbend: demo: no module file beside %s\n", argv[0]);
        return 1;
    }
    char* info[] = {argv[0], const_cast<char*>("info"), module.data(), nullptr};
    int r = Info(3, info);
    if (r != 0) return r;
    char* about[] = {argv[0], const_cast<char*>("about"), module.data(), nullptr};
    return About(3, about);
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
    if (argc < 2) return Usage("no command given");
    std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        fputs(kUsage, stdout);
        return 0;
    }
    if (command == "info") return Info(argc, argv);
    if (command == "about") return About(argc, argv);
    if (command == "call") return Call(argc, argv);
    if (command == "demo") return Demo(argc, argv);
    if (command == "apply") return Apply(argc, argv);
    if (command == "paths") return Paths(argc, argv);
    return Usage("unknown command " + command);
}

}  // namespace qbhost
