// The main window: opening, the list, the format, the folder, the commands.
#include "app/KorvaneDlg.h"

#include <unistd.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>

#include "VelmoraLib/include/Playlist.h"
#include "VelmoraLib/include/Presentation.h"
#include "VelmoraLib/include/TaskManager.h"
#include "platform/VORegistry.h"
#include "app/AboutDlg.h"
#include "app/Help.h"
#include "app/ImportUi.h"
#include "app/SplashWnd.h"
#include "diagnostics/ErrorReport.h"
#include "diagnostics/Log.h"
#include "engine/RunBuilder.h"
#include "formats/VideoFormat.h"
#include "platform/FileUtils.h"
#include "platform/MessagePump.h"
#include "platform/WorkFolder.h"
#include "platform/StrFormat.h"
#include "ui/ConversionDlg.h"
#include "ui/SlidePreviewCtrl.h"
#include "ui/VelmoraMsgBox.h"
#include "ui/PptOptionsSheet.h"
#include "ui/VideoSettingsSheet.h"

namespace fs = std::filesystem;

namespace app {

namespace {

// OnConvert refuses a run in FORMAT_CREATE_DVD when the list holds more than this many
// presentations, so 30 are allowed and 31 are refused. The message text there spells out the same
// number, so the two must change together.
constexpr size_t kMaxDvdPresentations = 30;
// dropEvent skips any dropped local path whose UTF-8 byte length is above this. A path of exactly
// 259 bytes is kept, one of 260 is silently left out, and no message says so.
constexpr int kMaxDroppedPath = 259;

// Qt deletes the button together with parent. Auto-default is turned off on every button made
// here, so Enter goes to the button BuildControls marks as default (Convert) rather than to
// whichever button has focus.
QPushButton* MakeButton(const char* text, int id, QWidget* parent)
{
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    ui::CVelmoraDlg::SetControlId(b, id);
    b->setAutoDefault(false);
    return b;
}

// The summary's tab stops as a two-column table.
QString SummaryHtml(const std::string& text)
{
    QString html = "<table cellspacing=0 cellpadding=1>";
    // SkipEmptyParts drops the empty piece after the trailing newline that FormatSummary adds, so
    // no blank row is emitted at the end of the table.
    for (const QString& line : QString::fromStdString(text).split('\n', Qt::SkipEmptyParts)) {
        html += "<tr>";
        // KeepEmptyParts keeps the empty piece between two consecutive tabs, and the check below
        // then skips it. For example, "Video size: \t640 x 480\t\tVideo Bit Rate: \t800 kbps"
        // yields four cells: label, value, label, value.
        for (const QString& cell : line.split('\t', Qt::KeepEmptyParts))
            if (!cell.isEmpty())
                html += "<td style='padding-right:10px'>" + cell.toHtmlEscaped() + "</td>";
        html += "</tr>";
    }
    return html + "</table>";
}

} // namespace

CKorvaneDlg::CKorvaneDlg(QWidget* parent, RunRequest base) : ui::CVelmoraDlg(parent), m_base(std::move(base))
{
    setObjectName("korvaneDlg");
    // With a scratch folder given (base.workFolder), imports and runs work in
    // folders of their own below it; otherwise both use the program's work
    // folder in the temporary folder.
    const std::string scratch = m_base.workFolder;
    // With a scratch folder, imports go to scratch + "/import". With none, an empty argument
    // leaves the choice of folder to CreateWorkFolder. A failure is only logged, and the window is
    // still built.
    if (!CreateWorkFolder(m_workFolder, scratch.empty() ? std::string() : scratch + "/import"))
        LogTrace("\tError creating directory %s", m_workFolder);
    // This rewrite happens after the import folder is made. Every later copy of m_base (the plan
    // in EnsureVariantsAvailable and the conversion window) then sees the "/work" subfolder, never
    // the scratch root, so runs and imports use different folders.
    if (!scratch.empty())
        m_base.workFolder = scratch + "/work";
    // The import UI lives as long as the window. Each CPresentationImport is handed its raw
    // pointer, and ImportFiles reads its rejected list after the import returns.
    m_importUi = std::make_unique<CImportUi>(this);
    BuildControls();
}

CKorvaneDlg::~CKorvaneDlg() = default;

void CKorvaneDlg::SetButtonPicture(QPushButton* button, const char* themeName, const char* fallback)
{
    button->setIcon(QIcon::fromTheme(themeName, QIcon(QString(":/app/") + fallback)));
}

// Only creates, lays out and wires the widgets. Icons, format items and the folder text are filled
// in later by OnInitDialog, so the format combo is still empty when this returns.
void CKorvaneDlg::BuildControls()
{
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setAcceptDrops(true);
    resize(860, 560);

    m_listCtrl = new QTreeWidget(this);
    SetControlId(m_listCtrl, IDC_LIST);
    m_listCtrl->setRootIsDecorated(false);
    m_listCtrl->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listCtrl->setHeaderLabels({"No", "Presentations", "Slides", "Path"});
    // Each width is a base plus padding; column 0, for example, is 25 + 10 = 35 pixels.
    m_listCtrl->setColumnWidth(0, 25 + 10);
    m_listCtrl->setColumnWidth(1, 85 + 40);
    m_listCtrl->setColumnWidth(2, 40 + 10);
    m_listCtrl->setColumnWidth(3, 180);
    // The filter sends the list's key presses through eventFilter, where Delete removes the
    // selected presentation.
    m_listCtrl->installEventFilter(this);

    m_add = MakeButton("&Add", IDC_ADD, this);
    m_remove = MakeButton("&Remove", IDC_REMOVE, this);
    // RebuildRows and OnRemove enable Remove only while the list has at least one presentation.
    m_remove->setEnabled(false);
    m_options = MakeButton("&Options", IDC_OPTIONS, this);
    m_format = new ui::CVelmoraComboBox(this);
    SetControlId(m_format, IDC_FORMAT);
    m_settings = MakeButton("&Settings", IDC_SETTINGS, this);
    m_summary = new QLabel(this);
    SetControlId(m_summary, IDC_SUMMARY);
    m_output = new QLineEdit(this);
    SetControlId(m_output, IDC_OUTPUT_FOLDER);
    m_browse = MakeButton("&Browse", IDC_BROWSE, this);
    m_convert = MakeButton("Convert", IDC_CONVERT, this);
    m_convert->setDefault(true);
    m_help = MakeButton("Help", IDC_HELP, this);
    m_preview = new ui::CSlidePreviewCtrl(this);
    SetControlId(m_preview, IDC_PREVIEW);
    // The href values are never read: each label's linkActivated is connected to a handler that
    // ignores the link text.
    auto* feedback = new QLabel("<a href='feedback'>Suggest a feature and help us improve Korvane</a>", this);
    SetControlId(feedback, IDC_FEEDBACK);
    auto* about = new QLabel("<a href='about'>&About Korvane...</a>", this);
    // The text with an ampersand is replaced at once; only this second text is shown.
    about->setText("<a href='about'>About Korvane...</a>");
    SetControlId(about, IDC_ABOUT);

    auto* presentation = new QGroupBox("Presentation", this);
    auto* pLayout = new QHBoxLayout(presentation);
    pLayout->addWidget(m_listCtrl, 1);
    auto* pButtons = new QVBoxLayout;
    pButtons->addWidget(m_add);
    pButtons->addWidget(m_remove);
    pButtons->addWidget(m_options);
    pButtons->addStretch(1);
    pLayout->addLayout(pButtons);

    auto* previewBox = new QGroupBox("Preview", this);
    auto* vLayout = new QVBoxLayout(previewBox);
    vLayout->addWidget(m_preview);

    auto* video = new QGroupBox("Video Settings", this);
    auto* videoLayout = new QGridLayout(video);
    videoLayout->addWidget(new QLabel("Output format", this), 0, 0);
    videoLayout->addWidget(m_format, 0, 1);
    videoLayout->addWidget(m_settings, 0, 2);
    videoLayout->addWidget(m_summary, 1, 0, 1, 3);
    videoLayout->setColumnStretch(1, 1);

    auto* folder = new QGroupBox("Output Folder", this);
    auto* folderLayout = new QHBoxLayout(folder);
    folderLayout->addWidget(m_output, 1);
    folderLayout->addWidget(m_browse);

    // The top row splits the list and the preview 3:2, and the middle row splits the video
    // settings and the output folder 3:2. Only the top row takes extra height (stretch 1) when the
    // window grows.
    auto* top = new QHBoxLayout;
    top->addWidget(presentation, 3);
    top->addWidget(previewBox, 2);
    auto* middle = new QHBoxLayout;
    middle->addWidget(video, 3);
    auto* right = new QVBoxLayout;
    right->addWidget(folder);
    right->addStretch(1);
    middle->addLayout(right, 2);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(feedback);
    bottom->addSpacing(20);
    bottom->addWidget(about);
    bottom->addStretch(1);
    bottom->addWidget(m_help);
    bottom->addWidget(m_convert);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(top, 1);
    outer->addLayout(middle);
    outer->addLayout(bottom);

    connect(m_add, &QPushButton::clicked, this, &CKorvaneDlg::OnAdd);
    connect(m_remove, &QPushButton::clicked, this, &CKorvaneDlg::OnRemove);
    connect(m_options, &QPushButton::clicked, this, &CKorvaneDlg::OnOptions);
    connect(m_settings, &QPushButton::clicked, this, &CKorvaneDlg::OnSettings);
    connect(m_browse, &QPushButton::clicked, this, &CKorvaneDlg::OnBrowse);
    connect(m_convert, &QPushButton::clicked, this, &CKorvaneDlg::OnConvert);
    connect(m_help, &QPushButton::clicked, this, &CKorvaneDlg::OnHelp);
    // OnInitDialog and OnSettings block this signal while they set the index themselves, so
    // OnFormatChanged does not write CurrentFormatID back during those updates.
    connect(m_format, &QComboBox::currentIndexChanged, this, &CKorvaneDlg::OnFormatChanged);
    connect(m_listCtrl, &QTreeWidget::itemSelectionChanged, this, &CKorvaneDlg::OnSelectionChanged);
    // OnOptions works on the list's current item, not on the item the signal passes.
    connect(m_listCtrl, &QTreeWidget::itemDoubleClicked, this, [this] { OnOptions(); });
    connect(feedback, &QLabel::linkActivated, this, [] { ShowHelpTopic("index.htm#feedback"); });
    connect(about, &QLabel::linkActivated, this, &CKorvaneDlg::OnAbout);
}

// When opening fails, 0 is returned without entering the event loop. InitInstance ignores this
// value, so a missing office still ends the program with exit code 0.
int CKorvaneDlg::DoModal()
{
    if (!Open())
        return 0;
    return exec();
}

bool CKorvaneDlg::Open()
{
    if (!OnInitDialog())
        return false;
    show();
    // The zero-delay timer runs OnFirstIdle only once exec has started the event loop, so the
    // guide tip appears over a window that is already shown.
    QTimer::singleShot(0, this, &CKorvaneDlg::OnFirstIdle);
    return true;
}

// The order matters. The catalogue is built before the combo is filled, the splash is shown before
// the slow office start, and LoadSettings runs before the saved format id is looked up in the
// combo. On the early returns the local unique_ptr deletes the splash.
bool CKorvaneDlg::OnInitDialog()
{
    setWindowIcon(QIcon(":/app/korvane.svg"));
    m_catalogue.BuildCatalogue();

    std::unique_ptr<CSplashWnd> splash;
    if (m_splash) {
        splash = std::make_unique<CSplashWnd>();
        splash->show();
        // processEvents lets the splash paint before InitializePowerPoint blocks this thread.
        QApplication::processEvents();
    }

    // E_UNEXPECTED is reported as an error. Any other failed HRESULT is treated as a missing
    // installation and opens the troubleshooting help. Both cases close the window.
    const HRESULT probe = InitializePowerPoint();
    if (probe == E_UNEXPECTED) {
        ReportError("Unexpected error starting LibreOffice Impress.");
        return false;
    }
    if (FAILED(probe)) {
        ui::VelmoraMessageBox(this,
                              "LibreOffice Impress is not installed on your computer.\nPlease install "
                              "LibreOffice Impress and try again.",
                              ui::MB_OK | ui::MB_ICONERROR);
        // There is no support web page: the troubleshooting page of the help
        // says what the program needs.
        ShowHelpTopic("Troubleshooting.htm#office");
        return false;
    }

    setWindowTitle("Korvane");
    SetBackground(QPixmap(":/app/main-background.svg"));
    SetButtonPicture(m_add, "list-add", "add.svg");
    SetButtonPicture(m_remove, "list-remove", "remove.svg");
    SetButtonPicture(m_options, "document-properties", "options.svg");
    SetButtonPicture(m_settings, "preferences-system", "settings.svg");
    SetButtonPicture(m_browse, "folder-open", "browse.svg");
    m_convert->setIcon(QIcon(":/app/convert.svg"));
    SetButtonPicture(m_help, "help-browser", "help.svg");

    for (size_t i = 0; i < m_catalogue.GetCount(); ++i) {
        const CBaseVideoFormat& f = m_catalogue.GetAt(i);
        m_format->addItem(QString::fromStdString(f.DisplayName), f.FormatID);
    }

    CVORegistry settings = CVORegistry::App("Settings");
    const std::string fallback = DefaultOutputFolder();
    // The stored folder takes precedence. A missing or empty value falls back to
    // DefaultOutputFolder, that is the Movies location, or Documents when Movies is empty.
    std::string folder = settings.ReadString("Output directory", fallback.c_str());
    if (folder.empty())
        folder = fallback;
    // Preset to 1, so 1 stands unless LoadSettings sets another id.
    m_catalogue.CurrentFormatID = 1;
    m_catalogue.LoadSettings();
    int index = m_format->findData(m_catalogue.CurrentFormatID);
    // An id with no matching combo item falls back to the first item and is logged. With an empty
    // combo the index stays -1, nothing is selected and CurrentFormatID keeps its value.
    if (index < 0 && m_format->count() > 0) {
        LogTrace("Unknown current format id %d, using %d", m_catalogue.CurrentFormatID,
                 m_format->itemData(0).toInt());
        index = 0;
    }
    // Signals are blocked so that setCurrentIndex does not call OnFormatChanged; the catalogue id
    // is synced explicitly just below.
    m_format->blockSignals(true);
    m_format->setCurrentIndex(index);
    m_format->blockSignals(false);
    if (index >= 0)
        m_catalogue.CurrentFormatID = m_format->itemData(index).toInt();
    m_output->setText(QString::fromStdString(folder));
    UpdateSummary();
    m_preview->Clear();

    // release hands the splash to deleteLater after 500 ms, so it stays on screen briefly over the
    // opened window.
    if (splash)
        QTimer::singleShot(500, splash.release(), &QWidget::deleteLater);

    // Command-line files replace the whole list and are imported without a dialog. Only E_FAIL is
    // reported; any other result just rebuilds the rows.
    if (!m_filesToLoad.empty()) {
        LogTrace("Direct loading presentations...");
        m_list.DeleteAll();
        const QSize size = m_preview->GetPictureSize();
        CPresentationImport import(m_importUi.get());
        const HRESULT hr = import.Import(m_list, size.width(), size.height(), m_filesToLoad, m_workFolder);
        RebuildRows();
        if (hr == E_FAIL) {
            LogTrace("Error direct loading");
            ReportError("Error loading files.");
        }
    }

    CVORegistry appKey = CVORegistry::App();
    // The counter starts at 3 when absent and is lowered on each start while it is nonzero
    // (3→2→1→0). Guide tips therefore show on the first three starts and never after.
    const uint32_t n = appKey.ReadDword("ShowTooltipCount", 3);
    if (n != 0) {
        m_guideFirst = true;
        m_guideSecond = true;
        appKey.WriteDword("ShowTooltipCount", n - 1);
    }
    return true;
}

std::string CKorvaneDlg::DefaultOutputFolder()
{
    // If both locations are empty, the result is an empty string, and OnConvert then opens Browse.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return folder.toStdString();
}

// A single tab separates a label from its value and a double tab separates the two columns, which
// is the layout SummaryHtml expects. VideoBitRate is printed unchanged, while AudioBitRate is
// divided by 1000, e.g. 128000 gives "128 kbps".
std::string CKorvaneDlg::FormatSummary(const CBaseVideoFormat& f)
{
    return StrFormat("Video size: \t%d x %d\t\tVideo Bit Rate: \t%d kbps\nFrame Rate: \t%.02f fps\t\tAudio Bit "
                     "Rate: \t%d kbps\n",
                     f.VideoWidth, f.VideoHeight, f.VideoBitRate, f.FrameRate, f.AudioBitRate / 1000);
}

void CKorvaneDlg::UpdateSummary()
{
    // An id that the catalogue cannot find gives an empty summary. The plain text is kept in the
    // "summaryText" property while the label shows the HTML table.
    const CBaseVideoFormat* f = m_catalogue.FindFormat(m_catalogue.CurrentFormatID);
    const std::string text = f ? FormatSummary(*f) : std::string();
    m_summary->setProperty("summaryText", QString::fromStdString(text));
    m_summary->setText(SummaryHtml(text));
}

// Every row is recreated from m_list and numbered from 1. The last row is then selected, which
// also fires OnSelectionChanged. Options and Convert stay enabled on an empty list: Options then
// edits the defaults and Convert opens the import dialog.
void CKorvaneDlg::RebuildRows()
{
    m_listCtrl->clear();
    QTreeWidgetItem* last = nullptr;
    for (size_t i = 0; i < m_list.GetCount(); ++i) {
        const CPPTInfo& p = m_list.GetAt(i);
        auto* row = new QTreeWidgetItem(m_listCtrl);
        row->setText(0, QString::number(i + 1));
        row->setText(1, QString::fromStdString(p.Name));
        // SlideCount is atomic; load reads it once for this cell.
        row->setText(2, QString::number(p.SlideCount.load()));
        row->setText(3, QString::fromStdString(p.Path));
        last = row;
    }
    const bool any = !m_list.IsEmpty();
    m_remove->setEnabled(any);
    m_options->setEnabled(true);
    m_convert->setEnabled(true);
    if (last) {
        m_listCtrl->setCurrentItem(last);
        m_preview->SetSlides(m_list.GetAt(m_list.GetCount() - 1).SlidePictures);
    } else {
        m_preview->Clear();
    }
}

void CKorvaneDlg::OnSelectionChanged()
{
    // Rows are rebuilt in list order, so a row number is the list index. The bounds check covers a
    // missing current item (index -1) and rows that no longer match the list.
    const int row = m_listCtrl->indexOfTopLevelItem(m_listCtrl->currentItem());
    if (row >= 0 && static_cast<size_t>(row) < m_list.GetCount())
        m_preview->SetSlides(m_list.GetAt(static_cast<size_t>(row)).SlidePictures);
}

void CKorvaneDlg::OnFormatChanged()
{
    const int index = m_format->currentIndex();
    // -1 occurs while the combo is empty or cleared; the catalogue then keeps its id.
    if (index < 0)
        return;
    m_catalogue.CurrentFormatID = m_format->itemData(index).toInt();
    UpdateSummary();
}

void CKorvaneDlg::ShowGuideTip(bool stepTwo)
{
    ui::TipRecord tip;
    if (stepTwo) {
        tip = {"Step 2: Start converting", "You can now start converting the files.", IDC_CONVERT, 3, -1};
    } else {
        tip = {"Step1: Select files to convert",
               "Click here to select the files you wish to convert. \nYou can select more than one file.", IDC_ADD,
               3, -1};
    }
    // tip lives on this stack frame, so its address stays valid only for the duration of the
    // SendMessage call.
    SendMessage(ShowTooltipMessage(), reinterpret_cast<uintptr_t>(&tip), 0);
}

void CKorvaneDlg::OnFirstIdle()
{
    // exchange(false) shows the start-up tip at most once. When the command line already filled
    // the list, the step 2 tip is shown instead of step 1.
    if (m_guideFirst.exchange(false))
        ShowGuideTip(!m_list.IsEmpty());
}

void CKorvaneDlg::OnAdd()
{
    const Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
    // Holding Ctrl and Alt while clicking Add saves the current list as a .pls playlist instead of
    // importing. The modifiers are read at click time, and nothing happens when the list is empty.
    if ((mods & Qt::ControlModifier) && (mods & Qt::AltModifier)) {
        if (m_list.IsEmpty())
            return;
        QFileDialog fd(this, "Save", "List.pls", "Presentations list (*.pls)");
        fd.setObjectName("playlistDialog");
        fd.setAcceptMode(QFileDialog::AcceptSave);
        fd.setDefaultSuffix("pls");
        if (fd.exec() != QDialog::Accepted || fd.selectedFiles().isEmpty())
            return;
        if (FAILED(SavePlaylist(m_list, fd.selectedFiles().first().toStdString())))
            ui::VelmoraMessageBox(this, "Error saving playlist.", ui::MB_OK | ui::MB_ICONERROR);
        return;
    }
    RunImportDialog();
    // After the first import that leaves presentations in the list, the step 2 tip shows once.
    // Clearing m_guideFirst keeps a still-pending OnFirstIdle from showing step 1 afterwards.
    if (m_guideSecond.exchange(false) && !m_list.IsEmpty()) {
        ShowGuideTip(true);
        m_guideFirst = false;
    }
}

void CKorvaneDlg::RunImportDialog()
{
    const QSize size = m_preview->GetPictureSize();
    CPresentationImport import(m_importUi.get());
    // Rejections are cleared before each import so that the list holds only this import's entries.
    m_importUi->ClearRejected();
    const HRESULT hr = import.OpenImport(m_list, size.width(), size.height());
    // These two results return without rebuilding the rows. Every other result rebuilds them,
    // because the list may have changed even when the import partly failed.
    if (hr == S_FALSE || hr == E_ABORT)
        return;
    if (hr == S_OK) {
        RebuildRows();
    } else if (hr == E_INVALIDARG) {
        ui::VelmoraMessageBox(this, "Some of the presentations may not be imported correctly.",
                              ui::MB_OK | ui::MB_ICONEXCLAMATION);
        RebuildRows();
    } else {
        ReportError("Error importing presentations.");
        RebuildRows();
    }
}

HRESULT CKorvaneDlg::ImportFiles(const std::vector<std::string>& paths)
{
    const QSize size = m_preview->GetPictureSize();
    CPresentationImport import(m_importUi.get());
    m_importUi->ClearRejected();
    const HRESULT hr = import.Import(m_list, size.width(), size.height(), paths, m_workFolder);
    RebuildRows();
    // Unlike RunImportDialog, the HRESULT is not shown here; the warning depends only on the
    // rejected list, one line per entry after the heading. The result goes back to the caller.
    if (!m_importUi->GetRejected().empty()) {
        std::string text = "Some of the presentations may not be imported correctly.";
        for (const std::string& line : m_importUi->GetRejected())
            text += "\n" + line;
        ui::VelmoraMessageBox(this, text, ui::MB_OK | ui::MB_ICONEXCLAMATION);
    }
    return hr;
}

void CKorvaneDlg::OnRemove()
{
    QTreeWidgetItem* item = m_listCtrl->currentItem();
    const int row = item ? m_listCtrl->indexOfTopLevelItem(item) : -1;
    if (row < 0 || static_cast<size_t>(row) >= m_list.GetCount())
        return;
    m_list.RemoveAt(static_cast<size_t>(row));
    RebuildRows();
    // RebuildRows has just selected the last row, so this moves the selection to the row above the
    // removed one, or to the first row when row 0 went. For example, removing row 2 of 4 selects
    // row 1.
    if (!m_list.IsEmpty()) {
        const int mark = row > 0 ? row - 1 : 0;
        m_listCtrl->setCurrentItem(m_listCtrl->topLevelItem(mark));
        m_preview->SetSlides(m_list.GetAt(static_cast<size_t>(mark)).SlidePictures);
    }
    m_remove->setEnabled(!m_list.IsEmpty());
}

void CKorvaneDlg::OnOptions()
{
    // The presentation at the selection mark, else the last one; the defaults
    // themselves when the list is empty.
    CPPTInfo* record = nullptr;
    // fresh lives on this stack frame. With an empty list, the sheet edits defaults that are saved
    // on OK, and no presentation is added.
    CPPTInfo fresh;
    if (m_list.IsEmpty()) {
        fresh.Settings.LoadDefaults();
        record = &fresh;
    } else {
        QTreeWidgetItem* item = m_listCtrl->currentItem();
        const int row = item ? m_listCtrl->indexOfTopLevelItem(item) : -1;
        // When no valid row is selected, the last presentation is edited.
        const size_t index = row >= 0 && static_cast<size_t>(row) < m_list.GetCount() ? static_cast<size_t>(row)
                                                                                       : m_list.GetCount() - 1;
        record = &m_list.GetAt(index);
    }
    ui::CPptOptionsSheet sheet(record == &fresh ? std::string() : record->Name, record->Settings, this, this);
    connect(&sheet, &ui::CPptOptionsSheet::helpRequested, this, [](uint32_t context) { ShowHelp(context); });
    // GetOptionsSheet exposes the sheet only while exec runs; it is a stack object, so the pointer
    // is cleared right after.
    m_optionsSheet = &sheet;
    const int result = sheet.exec();
    m_optionsSheet = nullptr;
    if (result == QDialog::Accepted) {
        record->Settings = sheet.GetSettings();
        // Accepted settings are stored on the presentation and also saved as defaults.
        record->Settings.SaveAsDefaults();
    }
}

void CKorvaneDlg::OnSettings()
{
    ui::CVideoSettingsSheet sheet(m_catalogue, this);
    connect(&sheet, &ui::CVideoSettingsSheet::helpRequested, this, [](uint32_t context) { ShowHelp(context); });
    if (sheet.exec() == QDialog::Accepted) {
        // The blocker keeps OnFormatChanged from running while the combo moves to the catalogue's
        // id. The summary is refreshed below whether or not the sheet was accepted.
        const QSignalBlocker block(m_format);
        m_format->SelectByItemData(m_catalogue.CurrentFormatID);
    }
    UpdateSummary();
}

void CKorvaneDlg::OnBrowse()
{
    const QString chosen = QFileDialog::getExistingDirectory(this, "Choose output folder", m_output->text(),
                                                             QFileDialog::ShowDirsOnly);
    // Cancelling the chooser returns an empty string, which leaves the folder text unchanged.
    if (!chosen.isEmpty())
        m_output->setText(chosen);
}

void CKorvaneDlg::OnHelp()
{
    ShowHelp(0);
}

void CKorvaneDlg::OnAbout()
{
    CAboutDlg about(this);
    about.exec();
}

std::string CKorvaneDlg::ReadOutputFolder() const
{
    // Trimming makes a folder made only of spaces count as empty in OnConvert and in SaveSettings.
    return m_output->text().trimmed().toStdString();
}

bool CKorvaneDlg::EnsurePowerPointClosed()
{
    // The office is Korvane's own private instance, never the user's. An idle
    // one (no presentation open) is left running: the conversion uses it as it
    // is. One with presentations open gets the question, and from the second
    // Retry on it is quit.
    CTaskManager tasks;
    uint32_t pid = tasks.FindPowerPointProcess();
    int attempts = 0;
    // When no process is found, this returns true at once. Otherwise each round connects and asks
    // for the presentation count. The first Retry only checks again, and later Retries quit the
    // office first. After 10 Retries, the next round with the process still present gives up.
    while (pid != 0) {
        if (attempts == 10) {
            ui::VelmoraMessageBox(this, "Failed to start conversion", ui::MB_OK);
            return false;
        }
        PowerPointApplication application = CreatePowerPoint();
        if (!application) {
            LogTrace("Failed to create dispatch %s %d", __FILE__, __LINE__);
            return false;
        }
        int count = 0;
        try {
            count = application->PresentationCount();
        } catch (...) {
            // An office that cannot answer has no presentation open to lose.
        }
        // The connection is dropped before the question, so it is not held while the user answers
        // or when QuitPowerPoint runs.
        application.reset();
        if (count == 0)
            return true;
        const int answer = ui::VelmoraMessageBox(
            this,
            "LibreOffice Impress is running. Please save all your presentations and close LibreOffice Impress",
            ui::MB_RETRYCANCEL | ui::MB_ICONEXCLAMATION);
        if (answer != ui::IDRETRY)
            return false;
        if (attempts > 0) {
            QuitPowerPoint();
            PumpMessages();
        }
        CTaskManager next;
        // The lookup repeats after every Retry; a pid of 0 ends the loop with true.
        pid = next.FindPowerPointProcess();
        ++attempts;
    }
    return true;
}

bool CKorvaneDlg::EnsureVariantsAvailable()
{
    // The run as the conversion window will build it: which presentations
    // need a variant this build lacks.
    RunRequest request = m_base;
    request.format = m_catalogue.FindFormat(m_catalogue.CurrentFormatID);
    request.presentations = &m_list;
    const RunPlan plan = BuildRun(request);
    std::vector<CPPTInfo*> needCapture;
    for (int index : plan.unavailable) {
        // A single manual presentation stops the whole check before the question about the others,
        // and no setting is changed.
        if (plan.params.Variants[static_cast<size_t>(index)] == Manual) {
            ui::VelmoraMessageBox(this,
                                  "Presenting a slide show yourself (manual timing) is not available in this "
                                  "version of Korvane.",
                                  ui::MB_OK | ui::MB_ICONEXCLAMATION);
            return false;
        }
        needCapture.push_back(&m_list.GetAt(static_cast<size_t>(index)));
    }
    if (needCapture.empty())
        return true;
    const int answer = ui::VelmoraMessageBox(
        this,
        "Converting with animations (recording the slide show) is not available in this version of Korvane.\n"
        "Convert the presentations from still pictures of their slides instead?",
        ui::MB_YESNO | ui::MB_ICONQUESTION);
    if (answer != ui::IDYES)
        return false;
    // DisableAnimation is written into the list's own records, so it stays set on those
    // presentations after this run.
    for (CPPTInfo* p : needCapture)
        p->Settings.DisableAnimation = 1;
    return true;
}

void CKorvaneDlg::OnConvert()
{
    // The checks run in this order: a folder is chosen, the folder exists or is created, it can be
    // written, the list is not empty, the DVD limit, the office, then the variants. The
    // writability test asks for W_OK and X_OK, since creating files in a directory needs both.
    // Each failure returns before the conversion window opens.
    std::string folder = ReadOutputFolder();
    if (folder.empty()) {
        OnBrowse();
        folder = ReadOutputFolder();
        if (folder.empty()) {
            ui::VelmoraMessageBox(this, "You have must choose an output folder in order to perform conversion.",
                                  ui::MB_OK | ui::MB_ICONEXCLAMATION);
            return;
        }
    }
    if (!FolderExists(folder)) {
        const int answer = ui::VelmoraMessageBox(
            this, "The output folder does not exist. Do you want Korvane to create it for you?",
            ui::MB_YESNO | ui::MB_ICONQUESTION);
        if (answer != ui::IDYES)
            return;
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec || !FolderExists(folder)) {
            ui::VelmoraMessageBox(this, "Could not create output folder.", ui::MB_OK | ui::MB_ICONERROR);
            return;
        }
    }
    // A folder that cannot be written would only fail at the end of the first
    // conversion; say so before anything runs.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        ui::VelmoraMessageBox(this, "The output folder cannot be written to. Please choose another folder.",
                              ui::MB_OK | ui::MB_ICONERROR);
        return;
    }
    // With an empty list, the step 1 tip is dropped and the import dialog opens. If the list is
    // still empty afterwards, nothing is converted and no message is shown.
    if (m_list.IsEmpty()) {
        m_guideFirst = false;
        RunImportDialog();
        if (m_list.IsEmpty())
            return;
    }
    if (m_catalogue.CurrentFormatID == FORMAT_CREATE_DVD && m_list.GetCount() > kMaxDvdPresentations) {
        ui::VelmoraMessageBox(this, "Too many presentations. \nMaximum allowed presentations for DVD are 30",
                              ui::MB_OK | ui::MB_ICONEXCLAMATION);
        return;
    }
    if (!EnsurePowerPointClosed())
        return;
    if (!EnsureVariantsAvailable())
        return;

    try {
        ui::CConversionDlg dialog(m_list, m_catalogue, folder, this, m_base);
        // The conversion window is a stack object, so GetConversionDlg exposes it only during
        // DoModal. The pointer is cleared on every path, including exceptions.
        m_conversionDlg = &dialog;
        dialog.DoModal();
        m_conversionDlg = nullptr;
    } catch (const std::exception& e) {
        m_conversionDlg = nullptr;
        LogTrace("Fatal error occurred in conversion dialog.");
        LogTrace("\t%s", e.what());
        ReportError("Fatal error occurred during conversion.");
    } catch (...) {
        m_conversionDlg = nullptr;
        LogTrace("Fatal error occurred in conversion dialog.");
        LogTrace("\tnot a standard exception");
        ReportError("Fatal error occurred during conversion.");
    }
    // The window is enabled again on every path out of the try block.
    setEnabled(true);
}

bool CKorvaneDlg::OnMessage(const platform::Message& msg, intptr_t& result)
{
    if (msg.message == ui::CPptOptionsSheet::ApplyToAllMessage()) {
        // wParam carries the source settings. Every other presentation's settings are overwritten
        // with a copy, and the address check skips the source itself. A null pointer changes
        // nothing but is still marked handled.
        const auto* settings = reinterpret_cast<const CConversionSettings*>(msg.wParam);
        if (settings)
            for (auto& p : m_list)
                if (&p->Settings != settings)
                    p->Settings = *settings;
        result = 0;
        return true;
    }
    return ui::CVelmoraDlg::OnMessage(msg, result);
}

void CKorvaneDlg::SaveSettings()
{
    // m_settingsSaved makes saving happen once per window, even if done runs more than once. An
    // empty folder text is written as it stands.
    if (m_settingsSaved)
        return;
    m_settingsSaved = true;
    CVORegistry settings = CVORegistry::App("Settings");
    settings.WriteString("Output directory", ReadOutputFolder());
    settings.Flush();
    m_catalogue.SaveSettings();
}

void CKorvaneDlg::done(int result)
{
    // Settings are saved on every way of closing, before the base class ends the dialog.
    SaveSettings();
    ui::CVelmoraDlg::done(result);
}

void CKorvaneDlg::dragEnterEvent(QDragEnterEvent* event)
{
    // Any drag that carries URLs is accepted here; non-file URLs give an empty local path and are
    // left out in dropEvent.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CKorvaneDlg::dropEvent(QDropEvent* event)
{
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        const std::string path = url.toLocalFile().toStdString();
        if (!path.empty() && path.size() <= kMaxDroppedPath)
            paths.push_back(path);
    }
    event->acceptProposedAction();
    if (!paths.empty())
        QTimer::singleShot(0, this, [this, paths] { ImportFiles(paths); });
}

bool CKorvaneDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Delete pressed in the list removes the selected presentation and is consumed; every other
    // event goes to the base class.
    if (watched == m_listCtrl && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        OnRemove();
        return true;
    }
    return ui::CVelmoraDlg::eventFilter(watched, event);
}

} // namespace app
