// The Python face of the core: the module `vesk._vesk`, which vesk/__init__.py wraps with the
// parameters' defaults, their types and the docstrings. The rules are the core's, as vesk-batch
// applies them: the same recognition of files and the same refusals, the same treatment (the
// banded run, over the array's own rows where they lie one after another), the same report.
//
// The interpreter's lock is released while the core works, so that other Python threads go on;
// on the main thread a Ctrl+C stops a treatment between two bands and raises KeyboardInterrupt.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <signal.h>

#include "core/common/TextBuilding.h"
#include "core/common/Texts.h"
#include "core/files/MemoryBudget.h"
#include "core/formats/FileFormat.h"
#include "core/formats/ImageFiles.h"
#include "core/images/Raster.h"
#include "core/images/RowView.h"
#include "core/statistics/DeepToneCounts.h"
#include "core/statistics/ToneCounts.h"
#include "core/treatment/RowTreatment.h"
#include "core/treatment/Treatment.h"
#include "core/treatment/TreatmentParameters.h"

namespace py = pybind11;

namespace vesk::python {

namespace {

// How the module names the treatment's parameters in its reasons: left=, saturation="symmetric".
constexpr ParameterSpelling kPythonSpelling{"", "=", "\""};

// ---- Arrays ------------------------------------------------------------------------------------

std::string ShapeText(const py::array& array) {
    std::string text = "(";
    for (py::ssize_t axis = 0; axis < array.ndim(); ++axis) {
        if (axis > 0) text.append(", ");
        AppendNumber(text, static_cast<std::int64_t>(array.shape(axis)));
    }
    if (array.ndim() == 1) text.append(",");
    text.append(")");
    return text;
}

// How the reasons name the images the module takes.
constexpr const char* kAccepted = "uint8 or uint16";

template <typename Cell>
bool HoldsCells(const py::dtype& dtype) {
    const py::dtype wanted = py::dtype::of<Cell>();
    if (dtype.num() != wanted.num() || dtype.itemsize() != wanted.itemsize()) return false;
    // A single byte has no order; wider cells are read in the machine's order only.
    const char order = dtype.byteorder();
    constexpr char kMachineOrder = std::endian::native == std::endian::little ? '<' : '>';
    return order == '=' || order == '|' || order == kMachineOrder;
}

// The image an array holds, as the core reads it: its own memory, with its own steps, 8 or 16
// bits a pixel. The array stays referenced by the caller for as long as the view is used, and
// `copy` holds the one copy made when the array's 16-bit cells do not lie on the 2-byte bounds
// the core reads them at (a field of a packed record array, a buffer taken at an odd offset).
struct ArrayImage {
    std::variant<GreyRowView, DeepRowView> view;
    py::object copy;

    [[nodiscard]] std::int32_t lines() const {
        return std::visit([](const auto& image) { return image.lines; }, view);
    }
    [[nodiscard]] std::int32_t columns() const {
        return std::visit([](const auto& image) { return image.columns; }, view);
    }
};

template <typename Cell>
RowView<Cell> CellView(const py::array& array, const void* first, py::ssize_t lineStride,
                       py::ssize_t columnStride) {
    const py::ssize_t lines = array.shape(0);
    const py::ssize_t columns = array.shape(1);
    constexpr auto kCell = static_cast<py::ssize_t>(sizeof(Cell));
    RowView<Cell> view;
    view.first = static_cast<const Cell*>(first);
    view.lines = static_cast<std::int32_t>(lines);
    view.columns = static_cast<std::int32_t>(columns);
    // With one line (or one column) the step over that axis is never taken: numpy may give any.
    view.lineStep = lines == 1 ? columns : lineStride / kCell;
    view.columnStep = columns == 1 ? 1 : columnStride / kCell;
    return view;
}

ArrayImage ViewOf(const py::object& object) {
    if (!py::isinstance<py::array>(object)) {
        throw py::type_error(std::string("the image must be a 2-D numpy array of ") + kAccepted +
                             ", not " +
                             std::string(py::str(py::type::of(object).attr("__name__"))));
    }
    const auto array = py::reinterpret_borrow<py::array>(object);
    const py::dtype dtype = array.dtype();
    const bool deep = HoldsCells<std::uint16_t>(dtype);
    if (!deep && !HoldsCells<std::uint8_t>(dtype)) {
        std::string text = std::string("the image must be an array of ") + kAccepted + ", not of " +
                           std::string(py::str(array.dtype()));
        if (dtype.num() == py::dtype::of<std::uint16_t>().num()) {
            text +=
                " (its bytes are in the other order; astype(numpy.uint16) gives the array in "
                "this machine's order)";
        }
        throw py::type_error(text);
    }
    if (array.ndim() != 2) {
        std::string text = "the image must be a 2-D array (lines, columns), not ";
        AppendNumber(text, static_cast<std::int64_t>(array.ndim()));
        throw py::value_error(text + "-D of shape " + ShapeText(array));
    }
    const py::ssize_t lines = array.shape(0);
    const py::ssize_t columns = array.shape(1);
    if (lines == 0 || columns == 0) {
        throw py::value_error("the image must have at least one line and one column, not shape " +
                              ShapeText(array));
    }
    constexpr py::ssize_t kMost = std::numeric_limits<std::int32_t>::max();
    if (lines > kMost || columns > kMost) {
        throw py::value_error(
            "the image may have at most 2147483647 lines and columns, not shape " +
            ShapeText(array));
    }
    ArrayImage image;
    if (!deep) {
        image.view =
            CellView<std::uint8_t>(array, array.data(), array.strides(0), array.strides(1));
        return image;
    }
    // The steps of the axes that are taken, in bytes: each must be whole cells.
    const py::ssize_t lineStride = lines == 1 ? 0 : array.strides(0);
    const py::ssize_t columnStride = columns == 1 ? 0 : array.strides(1);
    constexpr auto kCell = static_cast<py::ssize_t>(sizeof(std::uint16_t));
    const bool onBounds =
        reinterpret_cast<std::uintptr_t>(array.data()) % alignof(std::uint16_t) == 0 &&
        lineStride % kCell == 0 && columnStride % kCell == 0;
    if (onBounds) {
        image.view = CellView<std::uint16_t>(array, array.data(), lineStride, columnStride);
        return image;
    }
    py::array_t<std::uint16_t> copy({lines, columns});
    std::uint16_t* into = copy.mutable_data();
    const auto* base = static_cast<const char*>(array.data());
    for (py::ssize_t line = 0; line < lines; ++line) {
        for (py::ssize_t column = 0; column < columns; ++column, ++into) {
            std::memcpy(into, base + line * lineStride + column * columnStride, sizeof *into);
        }
    }
    image.view = CellView<std::uint16_t>(copy, copy.data(), copy.strides(0), copy.strides(1));
    image.copy = std::move(copy);
    return image;
}

// A new C-contiguous array of `lines` x `columns` bytes that owns its memory.
py::array_t<std::uint8_t> NewImage(std::int32_t lines, std::int32_t columns) {
    return py::array_t<std::uint8_t>(
        {static_cast<py::ssize_t>(lines), static_cast<py::ssize_t>(columns)});
}

// An array over the cells of a raster read by the core, which it keeps alive: no copy.
template <typename Cell>
py::array ArrayOwning(Raster<Cell> raster) {
    auto* held = new Raster<Cell>(std::move(raster));  // owned by the capsule from here on
    py::capsule owner(held, [](void* cells) { delete static_cast<Raster<Cell>*>(cells); });
    return py::array_t<Cell>(
        {static_cast<py::ssize_t>(held->lines()), static_cast<py::ssize_t>(held->columns())},
        held->data(), owner);
}

// ---- Errors ------------------------------------------------------------------------------------

// A reason as Python text: it may hold a file name, whose bytes are those of the file system.
py::object ReasonText(const std::string& reason) {
    PyObject* text =
        PyUnicode_DecodeFSDefaultAndSize(reason.data(), static_cast<py::ssize_t>(reason.size()));
    if (text == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(text);
}

[[noreturn]] void Raise(PyObject* type, const std::string& reason) {
    PyErr_SetObject(type, ReasonText(reason).ptr());
    throw py::error_already_set();
}

// The reason vesk-batch gives for a file: the package raises it as vesk.FileError, which keeps
// the file as the caller named it.
PyObject* gFileProblem = nullptr;

[[noreturn]] void RaiseFileError(const std::string& reason) { Raise(gFileProblem, reason); }

// ---- Ctrl+C ------------------------------------------------------------------------------------

std::atomic<bool> gInterrupted{false};
struct sigaction gPythonInterrupt {};
unsigned long gMainThread = 0;

// Tells the run to stop, then lets Python's own handler note the signal as it always does, so that
// the interpreter raises KeyboardInterrupt once the lock is back.
extern "C" void OnInterrupt(int signal, siginfo_t* info, void* context) {
    gInterrupted.store(true, std::memory_order_relaxed);
    if ((gPythonInterrupt.sa_flags & SA_SIGINFO) != 0) {
        if (gPythonInterrupt.sa_sigaction != nullptr) {
            gPythonInterrupt.sa_sigaction(signal, info, context);
        }
    } else if (gPythonInterrupt.sa_handler != SIG_DFL && gPythonInterrupt.sa_handler != SIG_IGN) {
        gPythonInterrupt.sa_handler(signal);
    }
}

// For the length of one call on the main thread, while Python would answer Ctrl+C with
// KeyboardInterrupt: a flag the run looks at between bands. Elsewhere (other threads, a handler
// of the user's own) the call runs to its end and Python does what it does with the signal.
class InterruptWatch {
public:
    InterruptWatch() {
        if (PyThread_get_thread_ident() != gMainThread) return;
        const py::module_ signalModule = py::module_::import("signal");
        const py::object handler = signalModule.attr("getsignal")(signalModule.attr("SIGINT"));
        if (!handler.is(signalModule.attr("default_int_handler"))) return;
        struct sigaction ours {};
        ours.sa_sigaction = OnInterrupt;
        ours.sa_flags = SA_SIGINFO;
        sigemptyset(&ours.sa_mask);
        gInterrupted.store(false, std::memory_order_relaxed);
        installed_ = ::sigaction(SIGINT, &ours, &gPythonInterrupt) == 0;
    }
    ~InterruptWatch() {
        if (installed_) ::sigaction(SIGINT, &gPythonInterrupt, nullptr);
    }
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    [[nodiscard]] const std::atomic<bool>* flag() const {
        return installed_ ? &gInterrupted : nullptr;
    }

private:
    bool installed_ = false;
};

// ---- The treatment -----------------------------------------------------------------------------

struct TreatCall {
    RowTreatmentRun run;
    SaturationMode mode = SaturationMode::None;
};

TreatCall CheckedCall(std::int64_t vicinity, const std::string& saturation, bool saturationGiven,
                      std::optional<double> percent, std::optional<double> left,
                      std::optional<double> right, unsigned threads) {
    GivenTreatment given;
    given.vicinity = vicinity;
    if (std::string problem = GiveSaturationMode(saturation, kPythonSpelling, given);
        !problem.empty()) {
        throw py::value_error(problem);
    }
    // The module passes "none" when no mode was given: a percentage is then refused as given
    // without a mode, not with "none".
    given.modeGiven = saturationGiven;
    given.percent = percent;
    given.left = left;
    given.right = right;
    const CheckedTreatment checked = CheckTreatment(given, kPythonSpelling);
    if (!checked) throw py::value_error(checked.problem);
    TreatCall call;
    call.run.settings = *checked.settings;
    call.run.threads.threads = threads != 0 ? threads : UsableProcessors();
    call.mode = given.mode;
    return call;
}

py::list ReportItems(const StretchReport& report, SaturationMode mode, const ArrayImage& image) {
    py::list items;
    for (const ReportEntry& entry : ReportEntries(report, mode, {image.lines(), image.columns()})) {
        items.append(py::make_tuple(py::str(std::string(entry.key)), py::int_(entry.value)));
    }
    return items;
}

// Runs `work` without the interpreter's lock; a stop by Ctrl+C becomes KeyboardInterrupt, and a
// failure of the core the reason vesk-batch gives for it.
template <typename Work>
RowTreatmentOutcome RunReleased(const ArrayImage& image, Work work) {
    const InterruptWatch watch;
    RowTreatmentOutcome outcome;
    {
        const py::gil_scoped_release released;
        outcome = work(watch.flag());
    }
    if (outcome.stopped) {
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        PyErr_SetNone(PyExc_KeyboardInterrupt);
        throw py::error_already_set();
    }
    if (!outcome) {
        PyErr_SetString(PyExc_MemoryError,
                        ("there is not enough memory for the sums of an image of " +
                         texts::SizeText(image.lines(), image.columns()))
                            .c_str());
        throw py::error_already_set();
    }
    return outcome;
}

py::tuple Treat(const py::object& array, std::int64_t vicinity, const std::string& saturation,
                bool saturationGiven, std::optional<double> percent, std::optional<double> left,
                std::optional<double> right, unsigned threads, bool makeResult) {
    const ArrayImage image = ViewOf(array);
    TreatCall call =
        CheckedCall(vicinity, saturation, saturationGiven, percent, left, right, threads);
    if (!makeResult) {
        const RowTreatmentOutcome outcome = RunReleased(image, [&](const std::atomic<bool>* stop) {
            call.run.stop = stop;
            return std::visit([&](const auto& view) { return ReportRows(view, call.run); },
                              image.view);
        });
        return py::make_tuple(py::none(), ReportItems(outcome.outcome.report, call.mode, image));
    }
    py::array_t<std::uint8_t> result = NewImage(image.lines(), image.columns());
    std::uint8_t* cells = result.mutable_data();
    const RowTreatmentOutcome outcome = RunReleased(image, [&](const std::atomic<bool>* stop) {
        call.run.stop = stop;
        return std::visit([&](const auto& view) { return TreatRows(view, cells, call.run); },
                          image.view);
    });
    return py::make_tuple(std::move(result), ReportItems(outcome.outcome.report, call.mode, image));
}

// ---- Statistics --------------------------------------------------------------------------------

// The count of each tone: 256 for an 8-bit image, 65536 for a 16-bit one.
std::vector<std::int64_t> Counted(const py::object& array) {
    const ArrayImage image = ViewOf(array);
    const py::gil_scoped_release released;
    if (const auto* deep = std::get_if<DeepRowView>(&image.view)) return CountDeepToneRows(*deep);
    const ToneCountTable counts = CountToneRows(std::get<GreyRowView>(image.view));
    return {counts.begin(), counts.end()};
}

py::array_t<std::int64_t> Histogram(const py::object& array) {
    const std::vector<std::int64_t> counts = Counted(array);
    py::array_t<std::int64_t> histogram(static_cast<py::ssize_t>(counts.size()));
    std::copy(counts.begin(), counts.end(), histogram.mutable_data());
    return histogram;
}

std::int64_t ToneCount(const py::object& array) {
    const std::vector<std::int64_t> counts = Counted(array);
    return std::count_if(counts.begin(), counts.end(),
                         [](std::int64_t count) { return count > 0; });
}

// ---- Files -------------------------------------------------------------------------------------

// What a raw file's samples are, as the caller gave them: their bits (none for 8, as a raw file
// has always been read) and whether 16-bit samples are stored most significant byte first.
struct RawSamples {
    std::optional<unsigned> depth;
    bool bigEndian = false;
};

// The problem of an option for raw files given for a file that records what it says, with
// vesk-batch's reasons (its options named as the module's keywords); empty when there is none.
std::string RawOptionProblem(const RecognisedFormat& format, const std::string& file,
                             bool sizeGiven, const RawSamples& samples) {
    if (!format.readable() || format.format == FileFormat::Raw) return {};
    const std::string named = "the " + format.name + " file " + file;
    if (sizeGiven) return "size is for raw images; " + named + " records its own size";
    if (samples.depth) {
        return "depth is for raw images; " + named + " records the bits of its samples";
    }
    if (samples.bigEndian) {
        return "byte_order is for raw images; " + named + " records the order of its bytes";
    }
    return {};
}

// The image a file holds, 8-bit or 16-bit as the file stores it, and the warning vesk-batch
// would print before its work (empty when none), with vesk-batch's rules: recognised by content,
// a raw file sized by its descriptor or by `size`, its samples as `samples` says.
py::tuple Read(const std::string& file, std::optional<std::pair<std::int32_t, std::int32_t>> size,
               std::optional<unsigned> depth, bool bigEndian) {
    LoadedImage loaded;
    {
        const std::filesystem::path path(file);
        const RawSamples samples{depth, bigEndian};
        const py::gil_scoped_release released;
        const RecognisedFormat format = RecogniseFile(path);
        if (std::string problem = RawOptionProblem(format, file, size.has_value(), samples);
            !problem.empty()) {
            const py::gil_scoped_acquire held;
            Raise(PyExc_ValueError, problem);
        }
        ImageReadRequest request;
        request.bytesPerPixel = kBatchBytesPerPixel;
        if (size) request.rawSize = RawSize{size->first, size->second};
        request.givenSizeSource = "the size given with size=";
        request.missingDescriptorAdvice = "give the size with size=(lines, columns) instead";
        request.acceptsDeep = true;
        request.rawDepth = samples.depth.value_or(8);
        request.rawBigEndian = samples.bigEndian;
        loaded = LoadRecognisedImage(path, format, request);
    }
    if (loaded.rgbRefusal) {
        RaiseFileError(FileProblem("cannot read", file, kColourBitmapReason));
    }
    if (!loaded) RaiseFileError(NamingFile(file, std::move(loaded.reason)));
    std::string warning;
    if (!loaded.note.empty()) warning = NamingFile(file, std::move(loaded.note));
    py::array image = loaded.deep() ? ArrayOwning(std::move(*loaded.deepImage))
                                    : ArrayOwning(std::move(*loaded.image));
    return py::make_tuple(std::move(image), ReasonText(warning));
}

// A raster holding the cells of `view`; none when the memory cannot be had.
template <typename Cell>
std::optional<Raster<Cell>> RasterOf(const RowView<Cell>& view) {
    std::optional<Raster<Cell>> raster = Raster<Cell>::allocate(view.columns, view.lines);
    if (raster) {
        for (std::int32_t line = 0; line < view.lines; ++line) {
            view.copyRow(line, raster->row(line).data());
        }
    }
    return raster;
}

WriteOutcome WriteRaster(const std::string& file, const GreyRaster& raster) {
    return WriteImageFile(file, raster);
}

WriteOutcome WriteRaster(const std::string& file, const DeepRaster& raster) {
    return WriteDeepImageFile(file, raster);
}

// Writes the image in the format the name's extension says, safely: a failed write leaves what
// was there, and a raw image and its descriptor are replaced together. A 16-bit image keeps its
// 16 bits, and is refused by the formats that hold 8 (as vesk-batch's convert refuses it). The
// core's writers take a raster, so the array is copied into one first (one image's worth of
// memory more).
void Write(const std::string& file, const py::object& array) {
    if (std::string problem = OutputNameProblem(file); !problem.empty()) {
        Raise(PyExc_ValueError, problem);
    }
    const ArrayImage image = ViewOf(array);
    WriteOutcome outcome;
    bool noMemory = false;
    {
        const py::gil_scoped_release released;
        std::visit(
            [&](const auto& view) {
                const auto raster = RasterOf(view);
                if (!raster) {
                    noMemory = true;
                } else {
                    outcome = WriteRaster(file, *raster);
                }
            },
            image.view);
    }
    if (noMemory) {
        PyErr_SetString(PyExc_MemoryError, ("there is not enough memory to write an image of " +
                                            texts::SizeText(image.lines(), image.columns()))
                                               .c_str());
        throw py::error_already_set();
    }
    if (!outcome) RaiseFileError(NamingFile(file, outcome.reason));
}

// What the core is handed for an array, for the tests: the address it reads from and whether it
// reads the array's rows in place.
py::tuple ViewForTests(const py::object& array) {
    const ArrayImage image = ViewOf(array);
    return std::visit(
        [](const auto& view) {
            return py::make_tuple(reinterpret_cast<std::uintptr_t>(view.first), view.contiguous());
        },
        image.view);
}

template <typename Cell>
double BestTreatSeconds(const RowView<Cell>& image, const TreatCall& call, int repeats) {
    const std::optional<Raster<Cell>> raster = RasterOf(image);
    if (!raster) throw std::bad_alloc();
    const py::gil_scoped_release released;
    double best = std::numeric_limits<double>::infinity();
    for (int run = 0; run < repeats; ++run) {
        // The result is released inside the timed span, as a Python caller that drops it does.
        const auto start = std::chrono::steady_clock::now();
        bool made = false;
        {
            const TreatedImage treated = TreatImage(*raster, call.run.settings, call.run.threads);
            made = treated.image.has_value();
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (!made) throw std::bad_alloc();
        best = std::min(best, took.count());
    }
    return best;
}

// For the benchmark: the best time of `repeats` runs of the core's own treatment of a raster
// holding the array's pixels (TreatImage, a new result made and released each run, as vesk-batch
// treats), without the interpreter, the arguments or the arrays.
double CoreTreatSeconds(const py::object& array, std::int64_t vicinity,
                        const std::string& saturation, bool saturationGiven,
                        std::optional<double> percent, std::optional<double> left,
                        std::optional<double> right, unsigned threads, int repeats) {
    const ArrayImage image = ViewOf(array);
    const TreatCall call =
        CheckedCall(vicinity, saturation, saturationGiven, percent, left, right, threads);
    return std::visit([&](const auto& view) { return BestTreatSeconds(view, call, repeats); },
                      image.view);
}

}  // namespace

}  // namespace vesk::python

PYBIND11_MODULE(_vesk, module) {
    using namespace vesk::python;
    namespace py = pybind11;
    module.doc() = "The core of VESK; use it through the package vesk.";
    module.attr("__version__") = VESK_VERSION;
    module.attr("MOST_THREADS") = 1024;
    // The treatment's parameters as the core describes them, for the package and its tests to
    // hold their keywords and types to.
    py::tuple vicinities(vesk::kVicinities.size());
    for (std::size_t i = 0; i < vesk::kVicinities.size(); ++i)
        vicinities[i] = vesk::kVicinities[i].neighbours;
    module.attr("VICINITIES") = vicinities;
    py::tuple modes(vesk::kSaturationModeNames.size());
    for (std::size_t i = 0; i < vesk::kSaturationModeNames.size(); ++i) {
        modes[i] = py::str(std::string(vesk::kSaturationModeNames[i].name));
    }
    module.attr("SATURATIONS") = modes;
    py::dict percentages;
    for (const vesk::PercentageUse& use : vesk::kPercentageUses) {
        percentages[py::str(std::string(use.name))] =
            py::str(std::string(vesk::NameOfSaturationMode(use.mode)));
    }
    module.attr("PERCENTAGES") = percentages;
    gFileProblem = PyErr_NewException("vesk._vesk.FileProblem", PyExc_Exception, nullptr);
    if (gFileProblem == nullptr) throw py::error_already_set();
    module.attr("FileProblem") = py::reinterpret_borrow<py::object>(gFileProblem);
    gMainThread =
        py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
    module.def("usable_processors", &vesk::UsableProcessors,
               "The processors this process may run on.");
    module.def("treat", &Treat, py::arg("array"), py::arg("vicinity"), py::arg("saturation"),
               py::arg("saturation_given"), py::arg("percent"), py::arg("left"), py::arg("right"),
               py::arg("threads"), py::arg("make_result"),
               "(result or None, report items): see vesk.treat.");
    module.def("histogram", &Histogram, py::arg("array"), "See vesk.histogram.");
    module.def("tone_count", &ToneCount, py::arg("array"), "See vesk.tone_count.");
    module.def("read", &Read, py::arg("path"), py::arg("size"), py::arg("depth"),
               py::arg("big_endian"), "(image, warning as bytes): see vesk.read.");
    module.def("write", &Write, py::arg("path"), py::arg("array"), "See vesk.write.");
    module.def("_view_for_tests", &ViewForTests, py::arg("array"));
    module.def("_core_treat_seconds", &CoreTreatSeconds, py::arg("array"), py::arg("vicinity"),
               py::arg("saturation"), py::arg("saturation_given"), py::arg("percent"),
               py::arg("left"), py::arg("right"), py::arg("threads"), py::arg("repeats"));
}
