/*
 * Runs the quillbend command line. RunCommandLine calls RunCommand, which picks the command by
 * argv[1]; a command parses its options, loads a module if it needs one, builds a Document and
 * runs the module on it, through Host for about and call and through RunFilter for apply, demo and
 * gallery. Mistakes in the arguments go through Usage and give status 2, unusable files mostly go
 * through Fail and give 1, and a non-zero module result gives 3. The thread count and the counters
 * of buffers, handles and suites belong to the process, not to a command's options.
 */
#include "host/cli.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/contact_sheet.h"
#include "host/document.h"
#include "host/image_document.h"
#include "host/module_files.h"
#include "host/run_filter.h"
#include "host/terminology.h"
#include "host/dialog_script.h"
#include "host/driver_win32.h"
#include "host/handles.h"
#include "host/descriptors.h"
#include "host/host.h"
#include "host/image_io.h"
#include "host/path_records.h"
#include "host/preset_check.h"
#include "host/svg_path.h"
#include "host/threads.h"
#include "host/module_loader.h"
#include "host/property_list.h"
#include "host/suites.h"

using namespace hostapi;

namespace qbhost {

namespace {

// Printed as it stands by RunCommand. The figures in it are written by hand and must follow the
// code: the cell size of 120 is set in ShowOptions, the 49 contours in Gallery, the exit statuses
// in the commands themselves.
const char* kUsage =
    "usage: quillbend COMMAND [ARGUMENTS]\n"
    "\n"
    "Every command that runs the module takes --module FILE; without it, the module beside\n"
    "quillbend (Quillbend.so, on Windows Quillbend.8bf). A module named as the first argument\n"
    "(quillbend info Quillbend.so) works too.\n"
    "\n"
    "commands:\n"
    "  info [MODULE]                 print the module's property list and scripting terms\n"
    "  about [MODULE] [--screenshot FILE]\n"
    "                                show the module's about box (Windows: save a picture of it)\n"
    "  call [MODULE] SELECTOR...     call the entry point with these selectors in order and\n"
    "                                print each result (for tests; document options below)\n"
    "  apply --image IN --path FILE.svg -o OUT [options]\n"
    "                                run the filter on an image along an SVG path\n"
    "  paths FILE.svg --size WxH [-o RECORDS]\n"
    "                                list the path records made from an SVG file (and write\n"
    "                                them, every path's one after another, for --records)\n"
    "  demo [--out DIR] [--examples DIR]\n"
    "                                render every bundled example document along every example\n"
    "                                path with the default style, and along the first path with\n"
    "                                each example style, into DIR (./quillbend-demo), with each\n"
    "                                style's settings saved as a preset in DIR/presets; the\n"
    "                                example textures are copied into the Maps folder beside the\n"
    "                                module first, and the module's remembered settings are put\n"
    "                                back afterwards. Says so and writes nothing while the module\n"
    "                                leaves documents unchanged\n"
    "  gallery [-o FILE] [--cell N]  the 49 contours on one shape, a 7 x 7 contact sheet with\n"
    "                                numbered cells of N pixels (120) in FILE (gallery.png): each\n"
    "                                cell replays a descriptor with both contour words ('ieFL',\n"
    "                                'oeFL') set to its number and the default style otherwise\n"
    "  --help                        this text\n"
    "\n"
    "apply: the document\n"
    "  --image FILE        PNG or TIFF (grey, grey + alpha, RGB, RGB + alpha; the Windows build\n"
    "                      reads TIFF only): the target layer. Its alpha is the layer's editable\n"
    "                      transparency; the merged image is the layer, as in a one-layer document\n"
    "  --flat              no transparency: an alpha is composited over white first\n"
    "  --lock-transparency the transparency is locked (opaque when the image has no alpha); the\n"
    "                      module then refuses to run (filter case 6, with a selection 7)\n"
    "  --selection MASK    the selection, from an image of the same size (grey values; colour\n"
    "                      by luminance; its alpha is ignored)\n"
    "  --layer-mask MASK   the layer's mask, likewise\n"
    "  --alpha-channel MASK  an alpha channel named after the file (may be repeated)\n"
    "  --alpha NAME        an empty alpha channel (may be repeated)\n"
    "  --size WxH          a blank white document instead of --image, with --mode rgb|gray|duotone\n"
    "                      and --transparency none|editable|locked; no larger than the image it\n"
    "                      becomes may be\n"
    "  --path FILE.svg     the document's paths, one per <path> element\n"
    "  --records FILE      raw 26-byte path records as one path instead of --path\n"
    "  --target N          the target path (default 0, the first)\n"
    "  --no-paths          a document without paths\n"
    "  --no-target-path    paths, but none targeted\n"
    "  -o, --output FILE   the layer after the run: .png, .tif/.tiff or .bmp, by extension,\n"
    "                      with the transparency as alpha when the layer has one\n"
    "\n"
    "apply: the settings\n"
    "  --dialog            ask for the dialog (parameters call first). Windows: a person operates\n"
    "                      it, with no time limit; elsewhere the run proceeds as if confirmed\n"
    "  --dialog-script FILE  Windows: the dialog, operated by the steps of FILE (see\n"
    "                      app/host/dialog_script.h); the run fails when a step does\n"
    "  --replay FILE       hand the module a recorded descriptor\n"
    "  --record FILE       save the descriptor the module writes\n"
    "  --preset FILE.qbx   start from the preset: the module runs from a folder of this run's own\n"
    "                      (its Maps and Presets folders reachable from there) with the preset as\n"
    "                      its remembered settings (default.qbd, whose format is that of presets),\n"
    "                      so the remembered settings beside the module stay as they are. A preset\n"
    "                      the module can't read is refused before the run. Not with --replay,\n"
    "                      which the module would prefer\n"
    "  --save-preset FILE.qbx  after a successful run, copy the settings the module remembered\n"
    "                      from this run (its default.qbd) to FILE; fails, writing nothing, when\n"
    "                      the module could not write them\n"
    "  --memory MB         the memory the module's buffers may take (a share of the machine's\n"
    "                      memory, on 32-bit Windows at most half of what the process can address)\n"
    "  The host copies settings files as bytes and never reads them.\n"
    "\n"
    "document options (call):\n"
    "  --size WxH  --mode rgb|gray|duotone  --transparency none|editable|locked  --memory MB\n"
    "  --selection  --layer-mask  --alpha NAME\n"
    "\n"
    "threads (call and apply):\n"
    "  --threads N            the module renders and the host codes images on N threads\n"
    "                         (1: one thread; default: one per processor)\n"
    "\n"
    "faults (call and apply, for tests):\n"
    "  --fail-buffer N        the N-th buffer allocation fails\n"
    "  --fail-handle N        the N-th handle the module creates fails\n"
    "  --refuse-suite NAME    the basic suite refuses this suite\n"
    "  --no-property-procs    leave out the property procedures\n"
    "  --handle-procs N       announce N handle procedures\n"
    "  --no-display-pixels    leave out the pixel display procedure\n"
    "  --no-color-services    leave out the colour picker\n"
    "  --no-document          leave out the document description\n"
    "  --fail-ports           every channel-port call fails\n"
    "  --fail-property KEY[=ERR]  this property request fails with host error ERR (-1)\n"
    "  --timeout S            Windows: close the module's windows after S seconds (30)\n"
    "\n"
    "exit status: 0 done, 1 a file or the module could not be used (or the host ran out of\n"
    "memory), 2 a usage error,\n"
    "3 the module returned a non-zero result, 4 a step of the dialog script failed\n";

// Returns the exit status, so that a command can end with "return Usage(...)". The reason is
// passed as an argument and not as the format, because it often quotes what the user typed, and a
// percent sign there must stay plain text.
int Usage(const std::string& why) {
    fprintf(stderr, "quillbend: %s (quillbend --help lists the options)\n", why.c_str());
    return 2;
}

// Kinds other than 1 and 2, unknown ones included, read as information.
const char* KindName(int32_t kind) { return kind == 1 ? "stop" : kind == 2 ? "exclamation" : "information"; }

void PrintMessages(const std::vector<Message>& messages) {
    for (const Message& m : messages) {
        // Works on a copy, so the stored message keeps its line breaks. In the output they become
        // blanks, which keeps one message on one line for whatever reads it; a "\r\n" turns into
        // two blanks.
        std::string text = m.text;
        for (char& c : text)
            if (c == '\n' || c == '\r') c = ' ';
        printf("message (%s) \"%s\": %s\n", KindName(m.kind), m.caption.c_str(), text.c_str());
    }
}

// Accepts a string only when the number reaches its end: "12x" fails. The empty string is refused
// first, since strtol would stop at its terminator and look successful. Base 0 lets a prefix
// choose the base, so "0x10" is 16 and "010" is 8. *v may have been overwritten even when the
// result is false.
bool ParseLong(const char* s, long* v) {
    if (!s || !*s) return false;
    char* end;
    *v = strtol(s, &end, 0);
    return *end == 0;
}

// Packs four characters with the first in the highest byte: "ABCD" becomes 0x41424344. The casts
// to uint8_t keep a character above 127 from being sign-extended over its neighbours. The result 0
// stands for "not a key", which ParseRunOption relies on.
FourCC ParseKey(const std::string& s) {
    if (s.size() != 4) return 0;
    return FourCC(uint8_t(s[0])) << 24 | FourCC(uint8_t(s[1])) << 16 | FourCC(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

// What --memory may ask for: in a 32-bit process, what it can address.
constexpr long kMaxMemoryMB = sizeof(void*) == 4 ? 4095 : 1L << 24;

// Options common to the commands that run the module.
struct RunOptions {
    // Left empty by ParseRunOption, which doesn't know --module; TakeModule fills it for about and
    // call, Apply does so in its own loop.
    std::string module;
    std::vector<int16_t> selectors;
    Faults faults;
    // The size of the blank document when no --size is given. The paths command uses it too, to
    // scale the SVG paths.
    int32_t width = 64, height = 64;
    int16_t mode = plugInModeRGBColor;
    // Apply sets this to None before it reads the options, so a blank document there starts
    // without transparency unless the user asks for one.
    Transparency transparency = Transparency::Editable;
    bool selection = false, layerMask = false;
    std::vector<std::string> alphas;
    DriverOptions driver;
    uint64_t memoryBudget = 0;  // --memory; 0 the default
};

// Reads one option at argv[*i]; false with *error on a bad one, unknown when it isn't ours.
bool ParseRunOption(int argc, char** argv, int* i, RunOptions* o, std::string* error, bool* known) {
    // Takes the option and its value, leaving *i on the last argument used, so that the caller's
    // loop steps to the next option. An argument it doesn't know leaves *i alone and returns true
    // with *known false: the caller must test both, the result for a bad value and *known for a
    // foreign option.
    std::string a = argv[*i];
    *known = true;
    // Moves *i on to the value. Whatever comes next is taken, even if it starts with a dash, so
    // negative numbers reach the range checks below.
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
    } else if (a == "--no-color-services") {
        o->faults.noColorServices = true;
    } else if (a == "--no-document") {
        o->faults.noDocument = true;
    } else if (a == "--fail-ports") {
        o->faults.failChannelPorts = true;
    } else if (a == "--fail-property") {
        if (!(v = value())) return false;
        // Without an equals sign find gives npos, and substr then takes the whole string as the
        // key. "abcd=-5" gives the key "abcd" and the error -5; "abcd" alone leaves propertyError
        // at its default.
        std::string s = v, key = s.substr(0, s.find('='));
        o->faults.failProperty = ParseKey(key);
        if (!o->faults.failProperty) return *error = a + ": not a four-character key: " + key, false;
        if (s.find('=') != std::string::npos) {
            // The code is stored as a 16-bit OSErr, so a number that would not fit is refused here
            // instead of being cut down to another code.
            if (!ParseLong(s.c_str() + s.find('=') + 1, &n) || n < -32768 || n > 32767)
                return *error = a + ": not a 16-bit error code: " + s, false;
            o->faults.propertyError = OSErr(n);
        }
    } else if (a == "--size") {
        if (!(v = value())) return false;
        int w = 0, h = 0;
        char tail = 0;
        // The third conversion catches anything after the height: "64x48" converts two items,
        // "64x48px" three, and "64" just one. Only exactly two is a size.
        if (sscanf(v, "%dx%d%c", &w, &h, &tail) != 2 || w < 1 || h < 1 || w > kMaxImageSide ||
            h > kMaxImageSide)
            return *error = a + ": expected WxH with sides 1.." + std::to_string(kMaxImageSide) + ", got " + v, false;
        o->width = w, o->height = h;
    } else if (a == "--memory") {
        if (!(v = value())) return false;
        if (!ParseLong(v, &n) || n < 1 || n > kMaxMemoryMB)
            return *error = a + ": expected megabytes 1.." + std::to_string(kMaxMemoryMB) + ", got " + v, false;
        // Megabytes to bytes: 512 becomes 536870912. The cast comes before the shift because long
        // has 32 bits on Windows, where 4096 MB would already overflow it.
        o->memoryBudget = uint64_t(n) << 20;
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
    } else if (a == "--threads") {
        if (!(v = value())) return false;
        if (!ParseLong(v, &n) || n < 1 || n > 64) return *error = a + ": not a thread count 1..64: " + v, false;
        // Takes effect at once for the whole process instead of being kept in the options, so it
        // already holds when the command reads its images.
        SetThreadCount(int(n));
    } else if (a == "--timeout") {
        if (!(v = value())) return false;
        if (!ParseLong(v, &n) || n < 1) return *error = a + ": not a number of seconds: " + v, false;
        o->driver.timeoutMs = int(n * 1000);
    } else {
        *known = false;
    }
    // An unknown argument ends here as well, with *known false.
    return true;
}

// The second argument is 255 for a document without transparency and 0 for one with it; Apply
// follows the same rule for its blank document.
void SetUpDocument(Document& d, const RunOptions& o) {
    d.SetTransparency(o.transparency, o.transparency == Transparency::None ? 255 : 0);
    if (o.selection) d.SetSelection();
    if (o.layerMask) d.AddLayerMask();
    for (const auto& name : o.alphas) d.AddAlpha(name);
}

// Prints the reason itself, so a caller just returns status 1.
bool LoadModule(Module& m, const std::string& path) {
    std::string error;
    if (m.Load(path, &error)) return true;
    fprintf(stderr, "quillbend: %s\n", error.c_str());
    return false;
}

// The module a command names: --module FILE, else a first argument that is not an option (nor,
// for call, a selector), else the module beside quillbend.
bool TakeModule(int argc, char** argv, int* first, bool selectorsFollow, std::string* module, std::string* error) {
    // For call, a first argument that reads as a number is left in place as a selector: "call 0 1"
    // has no module name, "call Quillbend.so 0 1" has one. A module file whose name is a number
    // therefore has to be given with --module.
    if (*first < argc && argv[*first][0] != '-') {
        long n;
        if (!(selectorsFollow && ParseLong(argv[*first], &n))) *module = argv[(*first)++];
    }
    // The scan covers all the remaining arguments, so --module may stand anywhere. It overrides a
    // module named first, and of several the last one counts.
    for (int i = *first; i < argc; ++i)
        if (std::string(argv[i]) == "--module") {
            if (i + 1 >= argc) return *error = "--module needs a value", false;
            *module = argv[i + 1];
        }
    // The fallback comes last, and an empty result from it is a usage error, so a true return
    // means *module is not empty.
    if (module->empty()) *module = ModuleBesideProgram(argv[0]);
    if (module->empty()) return *error = std::string("no module beside ") + argv[0] + "; name one with --module", false;
    return true;
}

// Skips --module and its value (already taken by TakeModule).
bool SkipModuleOption(int argc, char** argv, int* i) {
    // TakeModule must have run first: it has reported a missing value by then. Moves *i on to the
    // value, and the caller's loop then steps past it.
    if (std::string(argv[*i]) != "--module") return false;
    if (*i + 1 < argc) ++*i;
    return true;
}

// Prints the property list first and the scripting terms after it, so the properties are still
// shown when the terms turn out to be malformed. A module without scripting terms is not an error
// and gives 0.
int Info(int argc, char** argv) {
    std::string module, error;
    int first = 2;
    if (!TakeModule(argc, argv, &first, false, &module, &error)) return Usage("info: " + error);
    for (int i = first; i < argc; ++i)
        if (!SkipModuleOption(argc, argv, &i)) return Usage(std::string("info: unexpected argument ") + argv[i]);
    Module m;
    if (!LoadModule(m, module)) return 1;
    printf("module:            %s\n%s", m.path().c_str(), FormatPropertyList(m.properties()).c_str());
    if (!m.hasTerminology()) {
        printf("scripting terms:   none\n");
        return 0;
    }
    Terminology t;
    if (!ParseTerminology(m.terminologyBytes().data(), m.terminologyBytes().size(), &t, &error)) {
        // Standard output may be buffered while standard error is not; flushing first keeps the
        // error below the lines it belongs to when both go to one place.
        fflush(stdout);
        fprintf(stderr, "quillbend: %s: malformed scripting terminology: %s\n", module.c_str(), error.c_str());
        return 1;
    }
    printf("%s", FormatTerminology(t).c_str());
    // The property list names the event the host records; the terminology must define it.
    const PropertyList& p = m.properties();
    if (p.hasTerminology) {
        bool found = false;
        // Class and code must match within the same event. A class found in one event and the code
        // in another don't count.
        for (const auto& suite : t.suites)
            for (const auto& e : suite.events)
                found = found || (e.eventClass == p.terminologyClass && e.eventCode == p.terminologyEvent);
        if (!found) {
            fflush(stdout);
            fprintf(stderr, "quillbend: %s: the property list names event '%s'/'%s', which the terminology lacks\n",
                    module.c_str(), FourCCText(p.terminologyClass).c_str(), FourCCText(p.terminologyEvent).c_str());
            return 1;
        }
    }
    return 0;
}

// Runs calls with the driver watching (Windows) and collects what the module showed.
int16_t DrivenCall(Host& host, Driver& driver, int16_t selector) {
    // The owner window is set before the call because the module may open its windows during it.
    // The driver's messages are appended after those the host gathered itself, so a caller that
    // noted the message count beforehand finds both kinds from there on.
    host.SetWindow(driver.ownerWindow());
    int16_t r = host.Call(selector);
    for (Message& m : driver.TakeMessages()) host.messages().push_back(std::move(m));
    return r;
}

int About(int argc, char** argv) {
    RunOptions o;
    std::string moduleError;
    int first = 2;
    if (!TakeModule(argc, argv, &first, false, &o.module, &moduleError)) return Usage("about: " + moduleError);
    for (int i = first; i < argc; ++i) {
        std::string error;
        bool known;
        if (SkipModuleOption(argc, argv, &i)) continue;
        if (!ParseRunOption(argc, argv, &i, &o, &error, &known)) return Usage(error);
        if (!known) return Usage(std::string("about: unknown option ") + argv[i]);
    }
    Module m;
    if (!LoadModule(m, o.module)) return 1;
    // Host needs a document even for the about box. The extra channels are not set up here; of the
    // document options, just size and mode have an effect.
    Document d(o.width, o.height, o.mode);
    Host host(m, d, o.faults);
    int16_t r;
    bool shot;
    std::string shotError;
    {
        // The driver lives for the one call. What it says about the screenshot is copied out
        // inside this block, because the driver is gone at its end.
        Driver driver(o.driver);
        r = DrivenCall(host, driver, filterSelectorAbout);
        shot = driver.screenshotSaved();
        shotError = driver.screenshotError();
    }
    PrintMessages(host.messages());
    printf("about: result %d\n", r);
    // A missing screenshot gives status 1 whatever the module returned; the module's own result
    // decides only when no picture was asked for or the picture was saved.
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

// Selectors and options may be mixed. Each argument is offered to the options first and read as a
// number after that, so "-1" is not taken for an unknown option but becomes the selector -1.
int Call(int argc, char** argv) {
    RunOptions o;
    std::string moduleError;
    int first = 2;
    if (!TakeModule(argc, argv, &first, true, &o.module, &moduleError)) return Usage("call: " + moduleError);
    for (int i = first; i < argc; ++i) {
        std::string error;
        bool known;
        if (SkipModuleOption(argc, argv, &i)) continue;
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
    // 0 means that --memory was not given; the host then keeps its own budget.
    if (o.memoryBudget) host.SetMemoryBudget(o.memoryBudget);
    int16_t last = 0;
    {
        // One driver and one host serve all the selectors, so what a call leaves in the host, such
        // as the parameters handle, is there for the next one.
        Driver driver(o.driver);
        for (int16_t s : o.selectors) {
            // The host's list grows from call to call. Remembering its length lets the lines below
            // print just the messages of this selector, above its result line.
            size_t before = host.messages().size();
            last = DrivenCall(host, driver, s);
            std::vector<Message> shown(host.messages().begin() + long(before), host.messages().end());
            PrintMessages(shown);
            printf("selector %d: result %d\n", s, last);
        }
    }
    // Read while the host is still alive, after the last selector. HandleSize is tested before the
    // first byte is looked at, since a handle may be empty.
    Handle params = host.record().parameters;
    printf("parameters: %s", params ? "present" : "none");
    if (params && HandleSize(params) > 0) printf(", first byte %u", HandleBytes(params)[0]);
    // These are the process's totals, taken before the host and the module are destroyed, so what
    // the two release on destruction is not in them.
    printf("\nhandles: %ld created, %ld live\n", Handles().created, Handles().live);
    printf("suites: %ld acquired, %ld released\n", Suites().acquired, Suites().released);
    // The last selector alone decides the status: results 0, 5, 0 give 0, while 0, 0, 5 gives 3.
    // The earlier results can be read in the printed lines.
    return last == 0 ? 0 : 3;
}


// Reports a file that can't be read by its reason, and one that can't be parsed as
// file:line:column, the form many editors can jump to.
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

// Needs no module. The SVG file must be the first argument after the command, with the options
// behind it; -o is handled here because the shared options don't include it.
int Paths(int argc, char** argv) {
    RunOptions o;
    std::string outFile;
    if (argc < 3) return Usage("paths takes an SVG file");
    for (int i = 3; i < argc; ++i) {
        std::string error;
        bool known;
        if (std::string(argv[i]) == "-o") {
            if (i + 1 >= argc) return Usage("-o needs a value");
            outFile = argv[++i];
            continue;
        }
        if (!ParseRunOption(argc, argv, &i, &o, &error, &known)) return Usage(error);
        if (!known) return Usage(std::string("paths: unknown option ") + argv[i]);
    }
    SvgPathSet set;
    if (!LoadSvg(argv[2], &set)) return 1;
    std::vector<uint8_t> all;
    for (size_t i = 0; i < set.paths.size(); ++i) {
        // The records are made for a document size, so the same SVG file gives other records with
        // another --size. To feed them to apply, use the size of the image they are meant for.
        std::vector<uint8_t> records = PathRecords(set.paths[i], set, o.width, o.height);
        printf("path %zu:\n%s", i, DescribeRecords(records).c_str());
        // The records are joined without a separator. Read back with --records, the whole file
        // becomes a single path, however many the SVG file had.
        all.insert(all.end(), records.begin(), records.end());
    }
    std::string error;
    if (!outFile.empty() && !WriteFileAtomically(outFile, all.data(), all.size(), &error))
        return fprintf(stderr, "quillbend: %s\n", error.c_str()), 1;
    return 0;
}

// Returns false so that it fits both uses in this file: "check || Fail(text)" as a condition, and
// "return Fail(text), 1" where the comma operator drops the false and gives the exit status.
bool Fail(const std::string& line) {
    fprintf(stderr, "quillbend: %s\n", line.c_str());
    return false;
}

// Used for masks and for the documents of demo, which compares the result with these pixels
// afterwards.
bool ReadInputImage(const std::string& file, Image* image) {
    std::string error;
    return ReadImage(file, image, &error) || Fail(error);
}
// Used for the target layer in apply, whose planes are handed on to DocumentFromImage.
bool ReadInputImage(const std::string& file, PlanarImage* image) {
    std::string error;
    return ReadPlanarImage(file, image, &error) || Fail(error);
}

// Tests the name alone, so apply and gallery can refuse an output before any work is done. A dot
// before the last separator belongs to a folder: "out.d/picture" has no extension. Upper case is
// accepted, so "A.PNG" passes.
bool KnownOutputType(const std::string& path) {
    size_t dot = path.find_last_of('.'), slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = char(tolower(uint8_t(c)));
    return ext == "png" || ext == "tif" || ext == "tiff" || ext == "bmp";
}

// Adds the paths of an SVG file (or raw records) to a document and targets one.
bool AddPaths(Document& doc, const SvgPathSet& set) {
    // Appended in the order of the SVG file, which is the order --target counts in. Which path is
    // targeted is left to the caller; Apply sets targetPath, demo and gallery keep the document's
    // default.
    for (const auto& path : set.paths) doc.paths().push_back(PathRecords(path, set, doc.width(), doc.height()));
    return true;
}

void ShowOutcome(const FilterOutcome& out) { PrintMessages(out.messages); }

// The line for a run the module ended with a non-zero result.
void ReportResult(int16_t result, const std::string& outFile, const FilterRun& run) {
    // Running out of memory gets its own text because the user can act on it. A budget of 0 in the
    // run means the default, so that is looked up for the message; the shift by 20 turns bytes
    // into megabytes, 536870912 into 512.
    if (result == memFullErr) {
        const uint64_t budget = run.memoryBudget ? run.memoryBudget : DefaultMemoryBudget();
        fprintf(stderr, "quillbend: the module ran out of memory (result -108) within its budget of %llu MB "
                "(--memory MB sets it); %s not written\n", static_cast<unsigned long long>(budget >> 20), outFile.c_str());
        return;
    }
    fprintf(stderr, "quillbend: the module ended with result %d; %s not written\n", result, outFile.c_str());
}

// Works in a fixed order: options, conflicts between them, inputs, the run, outputs. Everything up
// to the run can fail without the user's document or settings having been touched, and the output
// files are written only after a run that ended with 0.
int Apply(int argc, char** argv) {
    RunOptions o;
    o.transparency = Transparency::None;
    std::string imageFile, svgFile, recordsFile, outFile, recordFile, replayFile, presetFile, savePresetFile;
    std::string selectionFile, layerMaskFile, scriptFile;
    std::vector<std::string> alphaFiles;
    LayerInputs inputs;
    long target = 0;
    bool noPaths = false, noTarget = false, dialog = false, sizeGiven = false, blankOptionGiven = false;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i], v;
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        // Options whose names the call command uses as flags take a file here.
        if (a == "--selection" || a == "--layer-mask" || a == "--alpha-channel" || a == "--image" || a == "--path" ||
            a == "--records" || a == "-o" || a == "--output" || a == "--module" || a == "--record" ||
            a == "--replay" || a == "--preset" || a == "--save-preset" || a == "--target") {
            // These names are tested before ParseRunOption gets the argument: there --selection
            // and --layer-mask are flags without a value, and the file name would be left over as
            // an unknown option.
            if (!value(&v) || v.empty()) return Usage(a + " needs a value");
            if (a == "--selection") selectionFile = v;
            else if (a == "--layer-mask") layerMaskFile = v;
            else if (a == "--alpha-channel") alphaFiles.push_back(v);
            else if (a == "--image") imageFile = v;
            else if (a == "--path") svgFile = v;
            else if (a == "--records") recordsFile = v;
            else if (a == "-o" || a == "--output") outFile = v;
            else if (a == "--module") o.module = v;
            else if (a == "--record") recordFile = v;
            else if (a == "--replay") replayFile = v;
            else if (a == "--preset") presetFile = v;
            else if (a == "--save-preset") savePresetFile = v;
            else if (!ParseLong(v.c_str(), &target) || target < 0) return Usage("--target: not a path index: " + v);
            continue;
        }
        if (a == "--no-paths") noPaths = true;
        else if (a == "--no-target-path") noTarget = true;
        else if (a == "--dialog") dialog = true;
        else if (a == "--dialog-script") {
            if (!value(&v) || v.empty()) return Usage(a + " needs a value");
#if defined(_WIN32)
            // A script implies the dialog, so --dialog need not be given as well.
            dialog = true;
            scriptFile = v;
#else
            return Usage("--dialog-script needs the Windows build: the dialog exists only there");
#endif
        } else if (a == "--flat") inputs.flat = true;
        else if (a == "--lock-transparency") inputs.lockTransparency = true;
        else {
            std::string error;
            bool known;
            // Noted separately because the options already hold 64 x 64 and Editable or RGB style
            // defaults; the values alone don't tell whether the user asked for them, and the
            // checks below depend on that.
            if (a == "--size") sizeGiven = true;
            if (a == "--transparency" || a == "--mode") blankOptionGiven = true;
            if (!ParseRunOption(argc, argv, &i, &o, &error, &known)) return Usage(error);
            if (!known) return Usage("apply: unknown option " + a);
        }
    }
    // From here on the options are checked against each other before any file is opened, so a
    // contradictory command line ends with status 2 and costs no work.
    if (imageFile.empty() && !sizeGiven) return Usage("apply needs --image (or --size for a blank document)");
    // The layer is written back as an image: a size no image may have is refused now, not
    // after the run.
    if (sizeGiven && int64_t(o.width) * o.height > kMaxImagePixels)
        return Usage("--size: " + std::to_string(o.width) + "x" + std::to_string(o.height) + " is " +
                     std::to_string(int64_t(o.width) * o.height) + " pixels, more than the " +
                     std::to_string(kMaxImagePixels) + " an image may have");
    // An image settles size, mode and transparency by itself. Refusing the blank document's
    // options beside it is better than letting them pass without effect.
    if (!imageFile.empty() && (sizeGiven || blankOptionGiven))
        return Usage("apply: --size, --mode and --transparency describe a blank document; --image brings its own");
    if (!svgFile.empty() && !recordsFile.empty()) return Usage("apply takes --path or --records, not both");
    if (outFile.empty()) return Usage("apply needs -o OUTPUT");
    if (!KnownOutputType(outFile)) return Usage(outFile + ": unknown output type (use .png, .tif or .bmp)");
    if (!presetFile.empty() && !replayFile.empty())
        return Usage("apply takes --preset or --replay, not both: a replayed descriptor overrides the preset");
    if (inputs.flat && inputs.lockTransparency) return Usage("apply takes --flat or --lock-transparency, not both");
    if (o.module.empty()) o.module = ModuleBesideProgram(argv[0]);
    if (o.module.empty()) return Usage("apply: no module beside quillbend; name one with --module");

    // Every input is read and checked before the module runs.
    std::string error;
    PlanarImage image;
    Image selection, layerMask;
    // Given its full size at once: inputs.alphaChannels keeps pointers to the elements, and a
    // vector that grew in the loop would move them and leave those pointers dangling.
    std::vector<Image> alphas(alphaFiles.size());
    if (!imageFile.empty() && !ReadInputImage(imageFile, &image)) return 1;
    if (image.sourceBits > 8)
        fprintf(stderr, "quillbend: note: %s has %d-bit samples; they are read as 8 bits, and %s is written with 8\n",
                imageFile.c_str(), image.sourceBits, outFile.c_str());
    if (!selectionFile.empty()) {
        if (!ReadInputImage(selectionFile, &selection)) return 1;
        // Points to the local image, which must outlive the building of the document below; null
        // means that there is no selection.
        inputs.selection = &selection;
    }
    if (!layerMaskFile.empty()) {
        if (!ReadInputImage(layerMaskFile, &layerMask)) return 1;
        inputs.layerMask = &layerMask;
    }
    for (size_t k = 0; k < alphaFiles.size(); ++k) {
        if (!ReadInputImage(alphaFiles[k], &alphas[k])) return 1;
        inputs.alphaChannels.push_back({ChannelNameOf(alphaFiles[k]), &alphas[k]});
    }
    inputs.emptyAlphaChannels = o.alphas;
    std::unique_ptr<Document> doc;
    if (!imageFile.empty()) {
        // The image is moved from here and must not be used afterwards; its bit depth was reported
        // above for that reason.
        if (!DocumentFromImage(std::move(image), inputs, &doc, &error)) return Fail(imageFile + ": " + error), 1;
    } else {
        doc = std::make_unique<Document>(o.width, o.height, o.mode);
        // --lock-transparency comes first, then --flat, then --transparency. The first two can't
        // meet, since that pair was refused above.
        Transparency t = inputs.lockTransparency ? Transparency::Locked : inputs.flat ? Transparency::None : o.transparency;
        doc->SetTransparency(t, t == Transparency::None ? 255 : 0);
        if (!AddInputChannels(*doc, inputs, &error)) return Fail(error), 1;
    }
    if (!svgFile.empty()) {
        SvgPathSet set;
        if (!LoadSvg(svgFile, &set)) return 1;
        AddPaths(*doc, set);
    }
    if (!recordsFile.empty()) {
        std::vector<uint8_t> records;
        if (!ReadWholeFile(recordsFile, &records, &error)) return Fail(error), 1;
        doc->paths().push_back(std::move(records));
    }
    // Done after the path files were read, so a broken file is reported even when --no-paths then
    // drops its paths.
    if (noPaths) doc->paths().clear();
    // -1 marks a document whose paths have no target, unlike one without paths.
    doc->targetPath = noTarget ? -1 : int32_t(target);
    // Paths count from 0: with two paths 0 and 1 are valid and 2 is refused. A document without
    // paths skips the check, so the default target 0 gets through and the module meets that case
    // itself.
    if (!noTarget && !doc->paths().empty() && size_t(target) >= doc->paths().size())
        return Usage("--target " + std::to_string(target) + ": the document has " + std::to_string(doc->paths().size()) + " paths");

    FilterRun run;
    run.dialog = dialog;
    run.faults = o.faults;
    run.driver = o.driver;
    if (!scriptFile.empty()) {
        // The driver receives the raw lines. They are parsed here just to find mistakes before the
        // module starts, and the steps are thrown away.
        if (!ReadScriptLines(scriptFile, &run.driver.script, &error)) return Fail(error), 1;
        std::vector<ScriptStep> steps;
        if (!ParseDialogScript(run.driver.script, &steps, &error)) return Fail(scriptFile + ": " + error), 1;
        if (steps.empty()) return Fail(scriptFile + ": no steps"), 1;
    } else if (dialog) {
#if defined(_WIN32)
        // With neither a script nor a time limit wanted, the dialog is left to the person in front
        // of it.
        run.driver.leaveOpen = true;
#else
        printf("no dialog on this system: the run proceeds as if it had been confirmed\n");
#endif
    }
    // Progress is shown on a terminal only, so that a log file or a pipe doesn't fill up with it.
    run.progress = StandardErrorIsTerminal();
    run.memoryBudget = o.memoryBudget;
    if (!replayFile.empty()) {
        std::vector<uint8_t> bytes;
        std::vector<DescriptorEntry> entries;
        if (!ReadWholeFile(replayFile, &bytes, &error)) return Fail(error), 1;
        // A check before the run, like that of the script; the module is given the unparsed bytes.
        if (!ParseDescriptor(bytes, &entries, &error)) return Fail(replayFile + ": " + error), 1;
        run.replay = std::move(bytes);
    }
    std::vector<uint8_t> preset;
    // Kept in memory because it is written twice below, once for the probe and once for the real
    // run.
    if (!presetFile.empty() && !ReadWholeFile(presetFile, &preset, &error)) return Fail(error), 1;

    // A preset becomes the remembered settings of a copy of the module in a folder of this
    // run's own: the user's remembered settings stay as they are, and runs at the same time
    // don't see each other's. The module alone reads the preset; a probe run asks it whether
    // it could.
    PrivateModuleFolder own;  // outlives the module loaded from it
    std::string modulePath = o.module;
    if (!presetFile.empty()) {
        // Copied before loading: the path of the loaded module decides which remembered settings
        // it uses, and with a preset that must be the folder of this run.
        if (!own.Make(o.module, &error)) return Fail("--preset: " + error), 1;
        modulePath = own.module();
    }
    const std::string remembered = DefaultSettingsOf(modulePath);
    Module m;
    if (!LoadModule(m, modulePath)) return 1;
    if (!presetFile.empty()) {
        // The preset has to be in place before the probe, which runs the module on whatever
        // settings it finds remembered.
        if (!WriteFileAtomically(remembered, preset.data(), preset.size(), &error)) return Fail("--preset: " + error), 1;
        bool read = false;
        FilterOutcome probe = ProbeRememberedSettings(m, o.memoryBudget, &read);
        // Two different failures: a probe that ended badly is a module result and gives 3, while
        // one that ran but could not read the settings points at the preset file and gives 1.
        if (probe.result != 0) return ReportResult(probe.result, outFile, run), 3;
        if (!read) return Fail(presetFile + ": the module cannot read this preset (cut short, empty or not a "
                                            "settings file); " + outFile + " not written"), 1;
        // The probe's run remembered its own settings; the real run starts from the preset, and
        // injected faults count the real run's allocations.
        if (!WriteFileAtomically(remembered, preset.data(), preset.size(), &error)) return Fail("--preset: " + error), 1;
        Buffers().attempts = 0;
        Handles().attempts = 0;
    }
    // Taken after the last write of the preset and right before the run. A different stamp
    // afterwards therefore means that the module wrote the settings during this run, not that the
    // host did.
    const FileStamp before = StampOf(remembered);
    FilterOutcome out = RunFilter(m, *doc, run);
    ShowOutcome(out);
    // Looked at before the result, since a failed step leaves that result without meaning for the
    // command: the status is 4 even if the module ended with 0.
    if (!out.scriptError.empty()) {
        fprintf(stderr, "quillbend: %s: %s; the module ended with result %d; %s not written\n", scriptFile.c_str(),
                out.scriptError.c_str(), out.result, outFile.c_str());
        return 4;
    }
    if (out.result != 0) return ReportResult(out.result, outFile, run), 3;
    // Everything the command writes is at hand before the first file is written.
    std::vector<uint8_t> settings;
    if (!savePresetFile.empty()) {
        // The file may exist from an earlier run, or be the preset written above, so its existence
        // alone doesn't show that this run's settings are in it; the stamp has to have changed
        // too.
        FileStamp after = StampOf(remembered);
        if (!after.exists || after == before)
            return Fail("--save-preset: the module could not remember this run's settings (" + remembered +
                        " was not written); " + savePresetFile + " and " + outFile + " not written"), 1;
        // Read into memory now, so that a failure here stops the command while no output has been
        // written yet.
        if (!ReadWholeFile(remembered, &settings, &error)) return Fail("--save-preset: " + error), 1;
    }
    if (!recordFile.empty()) {
        if (!out.recorded) return Fail(recordFile + ": the module wrote no descriptor"), 1;
        // The order of writing is descriptor, layer, saved preset. Each write is whole or absent
        // by itself, but the files written before a failing one stay.
        if (!WriteFileAtomically(recordFile, out.recorded->data(), out.recorded->size(), &error)) return Fail(error), 1;
    }
    if (!WriteDocumentImage(outFile, *doc, &error)) return Fail(error), 1;
    printf("wrote %s\n", outFile.c_str());
    if (!savePresetFile.empty()) {
        if (!WriteFileAtomically(savePresetFile, settings.data(), settings.size(), &error)) return Fail(error), 1;
        printf("wrote %s\n", savePresetFile.c_str());
    }
    return 0;
}

// ---- demo and gallery ------------------------------------------------------------------

namespace fs = std::filesystem;

// A folder that doesn't exist gives an empty list and no error, so the caller decides whether that
// matters. Sorting is needed because a directory is listed in no particular order, and demo treats
// the first path specially. The extension must match in case as well.
std::vector<fs::path> FilesIn(const fs::path& folder, const std::string& extension) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && it->path().extension() == extension) out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

// The bundled examples: beside quillbend, in the source tree above the build folder, or where
// the build was made.
std::string FindExamples(const char* argv0) {
    // The first candidate that has a "paths" folder inside is taken. When argv[0] carries no
    // folder, its parent path is empty and the first candidate is "examples" in the current
    // folder.
    std::vector<fs::path> candidates;
    fs::path self = fs::path(argv0).parent_path();
    candidates.push_back(self / "examples");
    candidates.push_back(self / ".." / ".." / "examples");
#ifdef QB_EXAMPLES_DIR
    candidates.push_back(QB_EXAMPLES_DIR);
#endif
    std::error_code ec;
    for (const auto& c : candidates)
        if (fs::is_directory(c / "paths", ec)) return c.string();
    return "";
}

// Here out has no default: Demo sets a folder name and Gallery a file name before the options are
// parsed, and an --out or -o then replaces it.
struct ShowOptions {
    std::string module, out, examples;
    int cell = 120;
};

// Options of demo and gallery; false after reporting a usage error in *rc.
bool ParseShowOptions(int argc, char** argv, bool gallery, ShowOptions* o, int* rc) {
    // All the options here take a value, so one test covers the missing ones. --examples is known
    // to demo alone and --cell to gallery alone; the messages use argv[1] to name the command that
    // was given.
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        bool takesValue = a == "--module" || a == "--out" || a == "-o" || a == "--output" ||
                          (!gallery && a == "--examples") || (gallery && a == "--cell");
        if (!takesValue) return *rc = Usage(std::string(argv[1]) + ": unknown option " + a), false;
        if (i + 1 >= argc || !*argv[i + 1]) return *rc = Usage(a + " needs a value"), false;
        std::string v = argv[++i];
        long n;
        if (a == "--module") o->module = v;
        else if (a == "--examples") o->examples = v;
        else if (a == "--cell") {
            // The range is checked before the number is narrowed to int, so the cast can't change
            // it.
            if (!ParseLong(v.c_str(), &n) || n < 32 || n > 1000) return *rc = Usage("--cell: expected 32..1000 pixels, got " + v), false;
            o->cell = int(n);
        } else o->out = v;
    }
    if (o->module.empty()) o->module = ModuleBesideProgram(argv[0]);
    if (o->module.empty()) return *rc = Usage(std::string(argv[1]) + ": no module beside quillbend; name one with --module"), false;
    return true;
}

// Compares the pixel bytes and not the sizes. Both callers compare a layer with the image its
// document was made from; byte lists of different length count as different.
bool SameLayer(const Image& a, const Image& b) { return a.pixels == b.pixels; }

// The return value is 0 when all the pictures were made, or when the first run changed nothing and
// the demo stopped there; 3 when the module failed on some of them; 1 when a file could not be
// read or written, which ends the demo at once.
int Demo(int argc, char** argv) {
    ShowOptions o;
    o.out = "quillbend-demo";
    int rc = 0;
    if (!ParseShowOptions(argc, argv, false, &o, &rc)) return rc;
    if (o.examples.empty()) o.examples = FindExamples(argv[0]);
    if (o.examples.empty()) return Usage("demo: the bundled examples are not beside quillbend; name them with --examples");
#if defined(_WIN32)
    const char* documentType = ".tif";  // the Windows build reads TIFF only
#else
    const char* documentType = ".png";
#endif
    fs::path examples(o.examples);
    std::vector<fs::path> documents = FilesIn(examples / "documents", documentType);
    std::vector<fs::path> paths = FilesIn(examples / "paths", ".svg");
    std::vector<fs::path> textures = FilesIn(examples / "textures", ".tif");
    if (documents.empty() || paths.empty())
        return Fail(o.examples + ": no example documents (" + documentType + ") or paths (.svg)"), 1;

    Module m;
    if (!LoadModule(m, o.module)) return 1;
    std::error_code ec;
    std::string error;
    fs::path maps = MapsFolderOf(o.module);
    fs::create_directories(maps, ec);
    // Copied before the first run, so that a style naming one of these textures can find it in the
    // Maps folder.
    for (const auto& t : textures)
        if (!CopyFileAtomically(t.string(), (maps / t.filename()).string(), &error)) return Fail(error), 1;
    if (!textures.empty()) printf("demo: %zu textures in %s\n", textures.size(), maps.string().c_str());

    std::vector<fs::path> styles = FilesIn(examples / "styles", ".qbrec");
    // The default style along every path, then each example style along the first path;
    // each style's settings, as the module remembers them after its run, become a preset.
    struct Job {
        fs::path document, path, style;
    };
    // With 2 documents, 3 paths and 4 styles this makes 2 * 3 = 6 jobs in the default style and 4
    // * 2 = 8 with an example style, 14 in all. The default ones come first, so the test for an
    // unchanged layer below meets a default-style job.
    std::vector<Job> jobs;
    for (const auto& d : documents)
        for (const auto& p : paths) jobs.push_back({d, p, {}});
    for (const auto& st : styles)
        for (const auto& d : documents) jobs.push_back({d, paths[0], st});

    // Created before the first run, while the user's remembered settings are still in place. Its
    // destructor covers all the ways out of the loop, the early returns included, and runs before
    // the module declared above it is destroyed.
    SettingsKeeper keep(o.module);
    int written = 0, failed = 0;
    for (const Job& job : jobs) {
        Image image;
        SvgPathSet set;
        std::unique_ptr<Document> doc;
        if (!ReadInputImage(job.document.string(), &image) || !LoadSvg(job.path.string(), &set)) return 1;
        if (!DocumentFromImage(image, LayerInputs{}, &doc, &error)) return Fail(error), 1;
        AddPaths(*doc, set);
        FilterRun run;
        run.replay = EmptyDescriptor();  // the style's own defaults, whatever the module remembers
        // Document, path and, if there is one, style make up the name: "a.png" along "b.svg" with
        // "c.qbrec" becomes "a-b-c.png". The style is what keeps such a picture from overwriting
        // the default one of the same document and path.
        std::string name = job.document.stem().string() + "-" + job.path.stem().string();
        if (!job.style.empty()) {
            std::vector<uint8_t> bytes;
            std::vector<DescriptorEntry> entries;
            if (!ReadWholeFile(job.style.string(), &bytes, &error)) return Fail(error), 1;
            if (!ParseDescriptor(bytes, &entries, &error)) return Fail(job.style.string() + ": " + error), 1;
            run.replay = std::move(bytes);
            name += "-" + job.style.stem().string();
        }
        FilterOutcome out = RunFilter(m, *doc, run);
        ShowOutcome(out);
        if (out.result != 0) {
            fprintf(stderr, "quillbend: demo: %s: the module ended with result %d\n", name.c_str(), out.result);
            // One failing job doesn't stop the others; it is remembered for the exit status.
            ++failed;
            continue;
        }
        Image result = ImageFromDocument(*doc);
        // Tested for the first job alone, before any folder is made, so a module that changes
        // nothing leaves no trace in the output folder. Once a picture was written or a run has
        // failed, an unchanged layer is treated like any other result.
        if (written == 0 && failed == 0 && SameLayer(result, image)) {
            printf("demo: skipped: the module left %s unchanged along %s; it does not paint yet, so "
                   "nothing was written to %s\n", job.document.filename().string().c_str(),
                   job.path.filename().string().c_str(), o.out.c_str());
            return 0;
        }
        if (written == 0) {
            // Made when the first picture is ready. Creating "presets" creates the folder above it
            // too, and the test that follows looks at the outcome itself, so a folder that was
            // already there is fine.
            fs::create_directories(fs::path(o.out) / "presets", ec);
            if (!fs::is_directory(fs::path(o.out) / "presets", ec)) return Fail(o.out + ": cannot make the folder"), 1;
        }
        fs::path target = fs::path(o.out) / (name + ".png");
        if (!WriteImage(target.string(), result, &error)) return Fail(error), 1;
        printf("demo: %s\n", target.string().c_str());
        ++written;
        fs::path preset = fs::path(o.out) / "presets" / (job.style.stem().string() + ".qbx");
        // At this point the remembered settings are those of the run that just ended, so the copy
        // has to be made before the next job. A style runs once per document, and the first of
        // these runs makes the preset; a preset already there, even from an earlier demo, is kept.
        if (!job.style.empty() && !fs::exists(preset, ec) && fs::exists(DefaultSettingsOf(o.module), ec)) {
            if (!CopyFileAtomically(DefaultSettingsOf(o.module), preset.string(), &error)) return Fail(error), 1;
            printf("demo: %s (apply --preset)\n", preset.string().c_str());
        }
    }
    printf("demo: %d pictures in %s\n", written, o.out.c_str());
    return failed ? 3 : 0;
}

// The gallery's shape: a rounded square in the middle half of the cell.
const char* kGalleryShape =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\">"
    "<path d=\"M37 25 H63 A12 12 0 0 1 75 37 V63 A12 12 0 0 1 63 75 H37 A12 12 0 0 1 25 63 V37 "
    "A12 12 0 0 1 37 25 Z\"/></svg>";

// Both entries carry the same number, so a cell shows one contour in both places. Gallery passes 0
// to 48.
std::vector<uint8_t> ContourDescriptor(int contour) {
    DescriptorEntry inner, outer;
    inner.key = Code("ieFL"), outer.key = Code("oeFL");
    inner.integer = outer.integer = contour;
    return FormatDescriptor({inner, outer});
}

// Renders all the cells in memory and writes the sheet once at the end, so a run that fails at
// contour 30 leaves no partial sheet behind.
int Gallery(int argc, char** argv) {
    ShowOptions o;
    o.out = "gallery.png";
    int rc = 0;
    if (!ParseShowOptions(argc, argv, true, &o, &rc)) return rc;
    if (!KnownOutputType(o.out)) return Usage(o.out + ": unknown output type (use .png, .tif or .bmp)");
    SvgPathSet set;
    SvgError e;
    // The built-in shape goes through the same parser as a user's file, so gallery and apply treat
    // paths alike.
    if (!ReadSvgPaths(reinterpret_cast<const uint8_t*>(kGalleryShape), strlen(kGalleryShape), &set, &e))
        return Fail("the gallery's shape: " + e.message), 1;
    Module m;
    if (!LoadModule(m, o.module)) return 1;
    // Each run may change what the module remembers; this puts the user's settings back on
    // whichever way the function ends.
    SettingsKeeper keep(o.module);
    Image ground;
    ground.width = ground.height = o.cell;
    ground.channels = 3;
    // An even mid-grey of three channels, so lighter and darker parts of the effect both stand out
    // from it. A cell of 120 pixels takes 120 * 120 * 3 = 43200 bytes.
    ground.pixels.assign(size_t(o.cell) * size_t(o.cell) * 3, 128);
    std::vector<Image> cells;
    std::vector<std::string> labels;
    constexpr int kContours = 49;
    std::string error;
    for (int n = 0; n < kContours; ++n) {
        // A fresh document for each contour: the module paints into the layer, and reusing it
        // would leave the previous contour under the next one.
        std::unique_ptr<Document> doc;
        DocumentFromImage(ground, LayerInputs{}, &doc, &error);
        AddPaths(*doc, set);
        FilterRun run;
        // The descriptor sets the two contour words; every other setting keeps the style's
        // default, because a descriptor read without error leaves the remembered settings unread.
        run.replay = ContourDescriptor(n);
        FilterOutcome out = RunFilter(m, *doc, run);
        ShowOutcome(out);
        if (out.result != 0) {
            fprintf(stderr, "quillbend: gallery: contour %d: the module ended with result %d; %s not written\n", n,
                    out.result, o.out.c_str());
            return 3;
        }
        cells.push_back(ImageFromDocument(*doc));
        labels.push_back(std::to_string(n));
        // Contour 0 alone decides whether the module paints at all. A later contour that leaves
        // the ground unchanged still gets its cell, so cells and numbers stay in step.
        if (n == 0 && SameLayer(cells[0], ground)) {
            printf("gallery: skipped: the module left the shape unpainted; it does not paint yet, so %s was not "
                   "written\n", o.out.c_str());
            return 0;
        }
    }
    // 7 is the number of columns and goes with kContours: 49 cells make seven full rows.
    if (!WriteImage(o.out, ContactSheet(cells, labels, 7), &error)) return Fail(error), 1;
    printf("gallery: %s\n", o.out.c_str());
    return 0;
}
}  // namespace

// The commands receive the full argv and start reading at index 2 themselves. Asking for help is a
// success and prints to standard output, while a missing or unknown command is a usage error.
static int RunCommand(int argc, char** argv) {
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
    if (command == "gallery") return Gallery(argc, argv);
    return Usage("unknown command " + command);
}

// The one place where running out of memory in the host is caught. std::length_error is included
// because a string or vector throws it when asked for more than it can ever hold. Both handlers
// are empty and fall through to the message below; other exceptions pass on to the caller.
int RunCommandLine(int argc, char** argv) {
    // Every output goes through a temporary file that a failed write removes, so a shortage
    // met anywhere leaves no half-written file behind.
    try {
        return RunCommand(argc, argv);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    // Brings out what the command had printed before the shortage, so the error appears after it.
    fflush(stdout);
    fprintf(stderr, "quillbend: out of memory: the host could not allocate what the command needs\n");
    return 1;
}

}  // namespace qbhost
