#include "Unit1.h"

#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QPixmap>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>

#include "ByteCodec.h"
#include "ErrorReport.h"
#include "Exceptions.h"
#include "LongWork.h"
#include "Memory.h"
#include "OpenTrace.h"
#include "ParallelLoad.h"
#include "ParallelSearch.h"

TForm1* Form1 = nullptr;

namespace {

// The name of a file without its folder, as the user reads it.
QString BaseName(const std::string& fileName) {
    return QFileInfo(QFile::decodeName(fileName.c_str())).fileName();
}

// For the trace of an open: how many lines the view was given.
void MarkViewFilled(const TStrings& lines) {
    if (!opentrace::On()) return;
    opentrace::Mark(("view filled " + std::to_string(lines.Count()) + " lines").c_str());
}

}  // namespace

std::function<std::unique_ptr<TStream>(const std::string& fileName)> OpenFileStream =
    [](const std::string& fileName) { return std::make_unique<TFileStream>(fileName); };

TForm1::TForm1(TComponent* owner) : TForm(owner) {
    setObjectName("Form1");
    setWindowTitle("Regular Expressions");
    resize(640, 480);
    SetFormFont("Tahoma", 8);

    SpeedButton1 = new TSpeedButton(this);
    SpeedButton1->setObjectName("SpeedButton1");
    SpeedButton1->setGeometry(505, 24, 23, 21);
    SpeedButton1->SetGlyph(QPixmap(":/images/run-button.xpm"));
    // The picture alone does not say what the button does: a screen reader says it by name, and
    // the pointer resting on it shows the same words.
    SpeedButton1->setAccessibleName("Filter the lines");
    SpeedButton1->setToolTip(SpeedButton1->accessibleName());
    SpeedButton1->OnClick = [this](TComponent* sender) { SpeedButton1Click(sender); };

    Label1 = new TLabel(this);
    Label1->setObjectName("Label1");
    Label1->move(8, 8);
    Label1->SetCaption("Regular expression:");

    RichEdit1 = new TRichEdit(this);
    RichEdit1->setObjectName("RichEdit1");
    RichEdit1->setGeometry(8, 48, 520, 424);
    // A screen reader's name for the view, which has no caption of its own.
    RichEdit1->setAccessibleName("Lines");
    RichEdit1->setAccessibleDescription("Shows the lines that match the regular expression");

    Edit1 = new TEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setGeometry(8, 24, 494, 21);
    Edit1->OnKeyDown = [this](TComponent* sender, const QKeyEvent& key) {
        Edit1KeyDown(sender, key);
    };
    Edit1->OnKeyUp = [this](TComponent* sender, const QKeyEvent& key) { Edit1KeyUp(sender, key); };
    Edit1->OnExit = [this](TComponent* sender) { Edit1Exit(sender); };
    // The caption names the pattern box for a screen reader. It holds no '&', so the buddy
    // gives it no shortcut and no underlined letter.
    Label1->setBuddy(Edit1);

    Button1 = new TButton(this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(536, 24, 96, 25);
    Button1->setText("Open...");
    Button1->OnClick = [this](TComponent* sender) { Button1Click(sender); };

    Button2 = new TButton(this);
    Button2->setObjectName("Button2");
    Button2->setGeometry(536, 56, 96, 25);
    Button2->setText("Save...");
    Button2->OnClick = [this](TComponent* sender) { Button2Click(sender); };

    PerlRegEx1 = new TPerlRegEx(this);
    OpenDialog1 = new TOpenDialog(this);
    SaveDialog1 = new TSaveDialog(this);

    Anchor(Label1, akLeft | akTop);
    Anchor(Edit1, akLeft | akTop | akRight);
    Anchor(SpeedButton1, akTop | akRight);
    Anchor(RichEdit1, akLeft | akTop | akRight | akBottom);
    Anchor(Button1, akTop | akRight);
    Anchor(Button2, akTop | akRight);

    setTabOrder(Edit1, RichEdit1);
    setTabOrder(RichEdit1, Button1);
    setTabOrder(Button1, Button2);

    AddShortcut(QKeySequence::Open, [this](TComponent* sender) { Button1Click(sender); });
    AddShortcut(QKeySequence::Save, [this](TComponent* sender) { Button2Click(sender); });
    AcceptFileDrops([this](TComponent* sender, const std::string& fileName) {
        FormDropFile(sender, fileName);
    });

    AllLines = std::make_unique<TStringList>();
    openedFile_ = std::make_unique<OpenedFile>(*AllLines, static_cast<Window&>(*this));
    if (const int changes = OpenedFile::ChangeNotices(); changes >= 0) {
        auto* notifier = new QSocketNotifier(changes, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this,
                [this] { Guarded([this] { FileChangedElsewhere(this); }); });
    }
    Guarded([this] { FormCreate(this); });
}

TForm1::~TForm1() {
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::FormCreate(TComponent* /*sender*/) {
    SetMinimumOuterSize(QSize(512, 384));
    // By exact class name: a class derived from TButton under a name of its own keeps its look.
    for (int i = 0; i < ComponentCount(); ++i) {
        auto* button = dynamic_cast<TButton*>(Components(i));
        if (button && button->ClassName() == "TButton") button->SetFlatStyle();
    }
}

void TForm1::Button1Click(TComponent* /*sender*/) {
    const std::string previousName = OpenDialog1->FileName();
    if (!OpenDialog1->Execute()) return;
    opentrace::Mark("dialog closed");
    OpenChosenFile(previousName);
}

void TForm1::FormDropFile(TComponent* /*sender*/, const std::string& fileName) {
    // The drop comes once its drag has ended, on its own: a handler's long work may have started
    // in between, whose lines must not change under it.
    if (working_) return;
    const std::string previousName = OpenDialog1->FileName();
    OpenDialog1->SetFileName(fileName);
    OpenChosenFile(previousName);
}

void TForm1::OpenChosenFile(const std::string& previousName) {
    openedFile_->StopWarming();
    const std::string fileName = OpenDialog1->FileName();
    const Text pattern = PatternText();
    // Compiled first, so that each piece of the file is searched as it is read; a pattern that
    // does not compile is reported after the load, as the filter run reports it.
    std::shared_ptr<const CompiledPattern> compiled;
    if (!pattern.IsEmpty()) {
        PerlRegEx1->SetRegEx(pattern);
        try {
            compiled = PerlRegEx1->Pattern();
        } catch (const Exception&) {
        }
    }

    const int64_t matchBytesLeft = RichEdit1->Lines().ByteCapacity();
    LoadedText loaded;
    const auto load = [&] {
        Progress progress;
        RunOffTheWindowsThread("Opening " + BaseName(fileName), progress, [&] {
            opentrace::Mark("load begins");
            const std::unique_ptr<TStream> stream = OpenFileStream(fileName);
            opentrace::Mark("file opened");
            // Under a memory limit an allocation succeeds and the process is killed at the first
            // touch of the pages that are not there: the load weighs each before it touches it.
            memory::Budget budget(memory::AvailableBytes());
            loaded = LoadAndSearch(*stream, compiled.get(), matchBytesLeft, budget, progress);
            opentrace::Mark("load ends");
        });
        opentrace::Mark("back on the window's thread");
    };
    try {
        try {
            load();
        } catch (const std::bad_alloc&) {
            // The last file's lines keep their memory while the next file loads, so that a
            // cancel changes nothing. Where both do not fit, the next one loads alone: a failed
            // Open lets the lines go all the same.
            if (AllLines->Count() == 0) throw;
            AllLines->Clear();
            load();
        }
    } catch (const std::bad_alloc&) {
        AllLines->Clear();
        throw DoesNotFitInMemory(fileName);
    } catch (...) {
        // A file that cannot be read leaves an empty master list and the view as it was.
        AllLines->Clear();
        throw;
    }
    const SearchOutcome& found = loaded.found;
    if (found.cancelled) {
        OpenDialog1->SetFileName(previousName);
        return;
    }
    // The last file's bytes go once the new lines show, and off the window's thread: unmapping a
    // file of 256 MB took 12 ms, which the user waited for before the view could fill.
    std::shared_ptr<const void> lastBytes =
        AllLines->Count() > 0 ? AllLines->Strings(0).Owner() : nullptr;
    const auto letGo = qScopeGuard([this, &lastBytes] {
        if (!lastBytes) return;
        if (lettingGo_.joinable()) lettingGo_.join();
        lettingGo_ = std::jthread([bytes = std::move(lastBytes)]() mutable { bytes.reset(); });
    });
    // The master list is now exactly the file, even when the file holds no lines.
    AllLines->Adopt(std::move(loaded.lines), std::move(loaded.buffers));
    opentrace::Mark("lines adopted");
    // Started once the lines are shown, however this ends: reading the pages meanwhile would
    // slow the showing down.
    const auto warm = qScopeGuard([this] { openedFile_->StartWarming(); });
    try {
        if (BeginFilterRun(pattern, *AllLines, RichEdit1->Lines(), *PerlRegEx1,
                           EmptyMasterList::KeepEmpty)) {
            opentrace::MarkNextPaint(*RichEdit1->viewport(), "view");
            {
                // Also when the view is full, which is reported as the lines are added.
                const auto filled = qScopeGuard([this] { MarkViewFilled(RichEdit1->Lines()); });
                ShowFound(*AllLines, found, RichEdit1->Lines());
            }
            // The view shows what could be decided, repainted, before the user hears of the rest.
            ReportUndecidedLines(found.undecided);
        }
    } catch (const Exception& failure) {
        // One box for both: first that the file was cut short, then what the run found wrong.
        if (found.shrank) ReportShrunkFile(fileName, failure.Message());
        throw;
    }
    if (found.shrank) ReportShrunkFile(fileName);
}

void TForm1::Button2Click(TComponent* /*sender*/) {
    if (!SaveDialog1->Execute()) return;
    const std::string fileName = SaveDialog1->FileName();
    // Written in place, the file would change under the master list, and wait for this very
    // program to give it back.
    RichEdit1->Lines().SaveToFile(fileName, [&] { openedFile_->MoveLinesOff(fileName); });
}

void TForm1::FileChangedElsewhere(TComponent* /*sender*/) {
    openedFile_->ChangedElsewhere();
}

void TForm1::KeepLinesAsLongWork(const std::string& fileName, Progress& progress,
                                 const std::function<void()>& work) {
    RunOffTheWindowsThread("Keeping the lines of " + BaseName(fileName), progress, work);
}

void TForm1::RunLater(std::function<void()> step) {
    // Before what the user typed meanwhile goes on: a notice is read first, and the lines move
    // off a file before typed keys run a filter on them.
    QTimer::singleShot(0, this, [step = std::move(step), inputWaits = KeepHeldBackInputWaiting()] {
        Guarded(step);
    });
}

void TForm1::SpeedButton1Click(TComponent* /*sender*/) {
    const std::shared_ptr<const CompiledPattern> compiled = BeginFilterRun(
        PatternText(), *AllLines, RichEdit1->Lines(), *PerlRegEx1, EmptyMasterList::TakeOverView);
    if (!compiled) return;
    const int64_t matchBytesLeft = RichEdit1->Lines().ByteCapacity();
    SearchOutcome found;
    Progress progress;
    RunOffTheWindowsThread("Filtering", progress, [&] {
        found = SearchAllLines(AllLines->Views(), AllLines->LinesHoldNoBreaks(), *compiled,
                               matchBytesLeft, progress);
    });
    // Cancelled, the view shows the matching lines of the part searched, and nothing more is said.
    ShowFound(*AllLines, found, RichEdit1->Lines());
    openedFile_->TellOfFilesCut();
    // The view shows what could be decided, repainted, before the user hears about the rest.
    if (!found.cancelled) ReportUndecidedLines(found.undecided);
}

void TForm1::RunOffTheWindowsThread(const QString& what, Progress& progress,
                                    const std::function<void()>& work) {
    working_ = true;
    const auto workEnded = qScopeGuard([this] { working_ = false; });
    const OpenedFile::WorkUnderWay underWay(*openedFile_, progress);
    RunLongWork(*this, what, progress, work);
}

Text TForm1::PatternText() const {
    return Text(EncodeText(Edit1->text()));
}

void TForm1::Edit1KeyDown(TComponent* /*sender*/, const QKeyEvent& key) {
    if (IsEnterKey(key) && enterKey_.PressStartsHold()) enterPressedInEdit1_ = true;
}

void TForm1::Edit1KeyUp(TComponent* /*sender*/, const QKeyEvent& key) {
    if (!IsEnterKey(key) || key.isAutoRepeat() || !enterPressedInEdit1_) return;
    enterPressedInEdit1_ = false;
    SpeedButton1Click(this);
}

void TForm1::Edit1Exit(TComponent* /*sender*/) {
    enterPressedInEdit1_ = false;
}
