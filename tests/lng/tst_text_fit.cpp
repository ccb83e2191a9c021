#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <memory>
#include <span>

#include "ToolbarKit.h"
#include "account/CCreateUserDlg.h"
#include "account/CInfoWebDlg.h"
#include "account/CUserInfoDlg.h"
#include "account/CUserPwdDlg.h"
#include "account/CUserWebDlg.h"
#include "app/CAboutDlg.h"
#include "app/CSetAppDlg.h"
#include "app/CToolBarDlg.h"
#include "app/MainLayout.h"
#include "camera_settings/CSetDevDlg.h"
#include "camera_settings/CSetFwDlg.h"
#include "camera_settings/gsensor/CSetSenDlg.h"
#include "camera_settings/pages/CSetBasicDlg.h"
#include "controls/CVekBut.h"
#include "controls/CVekListCtrl.h"
#include "controls/CVekMenu.h"
#include "files/CFileCtrlDlg.h"
#include "files/CFileListDlg.h"
#include "mp4/verify/CFileVerifyDlg.h"
#include "platform/Dialogs.h"
#include "player/CDispCtrlDlg.h"
#include "service/CCloudLoginDlg.h"
#include "service/CDevAdminDlgs.h"
#include "service/CDevListDlg.h"
#include "service/CameraList.h"
#include "service/CloudSession.h"
#include "settings/Settings.h"
#include "skin/Skin.h"

namespace {

// The terms dialog brings up Chromium, which refuses to run as root with its sandbox; set before
// the application starts.
const bool kWebEngineFlags = [] {
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox", 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    return true;
}();

// The camera settings dialog as it stands once the camera's file has come: the editor's tab is
// in, and no request goes out when it is shown.
class OfflineSetDevDlg : public CSetDevDlg {
public:
    OfflineSetDevDlg(CameraRecord* record, CloudSession* session)
        : CSetDevDlg(nullptr, record, session) {
        setAttribute(Qt::WA_DontShowOnScreen);
        tabs()->insertTab(1, editor(), GetText(QStringLiteral("FW_SETTING_TITLE"), kLable));
        tabs()->setCurrentIndex(1);
    }

protected:
    void showEvent(QShowEvent* e) override { CDevPageHost::showEvent(e); }
};

struct Misfit {
    QString language;
    QString control;
    QString text;
    int needed;
    int room;
};

std::string Describe(const QList<Misfit>& misfits) {
    QStringList lines;
    for (const Misfit& m : misfits) {
        lines << QStringLiteral("%1: %2 \"%3\" needs %4 px, has %5")
                     .arg(m.language, m.control, m.text)
                     .arg(m.needed)
                     .arg(m.room);
    }
    return lines.join(u'\n').toStdString();
}

// The whole row of tabs has to fit, or the tab bar scrolls and hides some of them.
void CheckTabs(const QString& language, const QString& name, QTabWidget* tabs,
               QList<Misfit>& misfits) {
    const int needed = tabs->tabBar()->sizeHint().width();
    if (needed > tabs->width()) {
        QStringList texts;
        for (int i = 0; i < tabs->count(); ++i)
            texts << tabs->tabText(i);
        misfits.append({language, name, texts.join(QStringLiteral(" | ")), needed, tabs->width()});
    }
}

// Captions that stay in English in every language (names, units, the file list's lens and
// kind buttons); they are not looked up, so no translation can make them longer.
bool IsFixedCaption(const QString& text) {
    static const QStringList fixed = {
        QStringLiteral("Refresh"),    QStringLiteral("Live View"), QStringLiteral("Public"),
        QStringLiteral("My Cam"),     QStringLiteral("Tamsorin"),  QStringLiteral("Cloud"),
        QStringLiteral("Local Disk"), QStringLiteral("Open"),      QStringLiteral("F"),
        QStringLiteral("R"),          QStringLiteral("N"),         QStringLiteral("E"),
        QStringLiteral("P"),          QStringLiteral("M"),         QStringLiteral("km/h"),
        QStringLiteral("MPH"),        QStringLiteral("...")};
    if (fixed.contains(text))
        return true;
    // Numbers, times and the like carry no words to translate.
    return std::none_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}

QString Name(const QWidget* w) {
    return QString::fromLatin1(w->metaObject()->className()) +
           (w->objectName().isEmpty() ? QString() : u'#' + w->objectName());
}

// Looks at every control under root that the user can see and notes each text that does not
// fit its control, measured the way the control draws it.
class FitWalker {
public:
    FitWalker(const QString& language, const QString& where, QList<Misfit>& misfits)
        : language_(language), where_(where), misfits_(misfits) {}

    void Walk(QWidget* root) {
        root_ = root;
        Visit(root);
        for (QWidget* w : root->findChildren<QWidget*>()) {
            if (w->isWindow() || !w->isVisibleTo(root))
                continue;
            Visit(w);
        }
    }

private:
    void Note(const QWidget* w, const QString& text, int needed, int room) {
        if (needed <= room || text.trimmed().isEmpty() || IsFixedCaption(text))
            return;
        misfits_.append({language_, where_ + u' ' + Name(w), text, needed, room});
    }

    // The time zones are named as the camera names them, in every language alike.
    static bool HoldsData(const QWidget* w) {
        return qobject_cast<const CSetBasicDlg*>(w->parentWidget()) &&
               w->objectName() == QString::number(CSetBasicDlg::kIdTimeZone);
    }

    void Visit(QWidget* w) {
        if (HoldsData(w))
            return;
        if (auto* b = qobject_cast<CVekBut*>(w))
            return Skinned(b);
        if (auto* l = qobject_cast<QLabel*>(w))
            return Label(l);
        if (auto* b = qobject_cast<QCheckBox*>(w))
            return Note(b, b->text(), b->sizeHint().width(), b->width());
        if (auto* b = qobject_cast<QRadioButton*>(w))
            return Note(b, b->text(), b->sizeHint().width(), b->width());
        if (qobject_cast<QPushButton*>(w) || qobject_cast<QToolButton*>(w))
            return PlainButton(static_cast<QAbstractButton*>(w));
        if (auto* g = qobject_cast<QGroupBox*>(w))
            return Group(g);
        if (auto* t = qobject_cast<QTabWidget*>(w))
            return CheckTabs(language_, where_ + u' ' + Name(t), t, misfits_);
        if (auto* t = qobject_cast<QTabBar*>(w)) {
            if (!qobject_cast<QTabWidget*>(t->parentWidget()))
                Tabs(t);
            return;
        }
        if (auto* c = qobject_cast<QComboBox*>(w))
            return Combo(c);
        if (auto* h = qobject_cast<CVekHeaderCtrl*>(w))
            return Header(h);
    }

    void Label(QLabel* l) {
        const QString text = l->text();
        if (text.isEmpty() || l->textFormat() == Qt::RichText ||
            (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
            if (!text.isEmpty()) {
                // Rich text: the label's own measure of its document.
                Note(l, text, l->sizeHint().width(), l->width());
            }
            return;
        }
        const int m = l->margin();
        const QRect room = l->contentsRect().adjusted(m, m, -m, -m);
        const QFontMetrics fm(l->font());
        if (l->wordWrap()) {
            // Wrapped: no word may be wider than the label, and all the lines must fit its height.
            const QRect natural = fm.boundingRect(QRect(0, 0, room.width(), 100000),
                                                  Qt::TextWordWrap | int(l->alignment()), text);
            Note(l, text, natural.width(), room.width());
            Note(l, text, l->heightForWidth(l->width()), l->height());
            return;
        }
        int indent = l->indent();
        if (indent < 0)
            indent = l->frameWidth() > 0 ? fm.horizontalAdvance(u'x') / 2 : 0;
        const Qt::Alignment a = l->alignment();
        const bool indentsAcross = a & (Qt::AlignLeft | Qt::AlignRight);
        const QSize size = fm.size(0, text);
        Note(l, text, size.width() + (indentsAcross ? indent : 0), room.width());
        Note(l, text, size.height(), room.height());
    }

    void PlainButton(QAbstractButton* b) {
        if (b->text().isEmpty())
            return;
        const int margin = b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
        const int icon = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
        Note(b, b->text(), b->fontMetrics().horizontalAdvance(b->text()) + 2 * margin + icon,
             b->width());
    }

    // The title starts past the frame's corner; it must end before the other corner.
    void Group(QGroupBox* g) {
        if (g->title().isEmpty())
            return;
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.textAlignment = g->alignment();
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        opt.features = g->isFlat() ? QStyleOptionFrame::Flat : QStyleOptionFrame::None;
        opt.lineWidth = 1;
        const QRect label =
            g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        const int inset = std::max(0, label.left());
        Note(g, g->title(), 2 * inset + g->fontMetrics().horizontalAdvance(g->title()), g->width());
    }

    void Tabs(QTabBar* t) {
        QStringList texts;
        for (int i = 0; i < t->count(); ++i)
            texts << t->tabText(i);
        Note(t, texts.join(QStringLiteral(" | ")), t->sizeHint().width(), t->width());
    }

    // The closed box shows the current item; any item can become the current one. The popup
    // widens itself to its longest item, so it is not measured.
    void Combo(QComboBox* c) {
        const QFontMetrics fm(c->font());
        for (int i = 0; i < c->count(); ++i) {
            const QString text = c->itemText(i);
            QStyleOptionComboBox opt;
            opt.initFrom(c);
            opt.editable = c->isEditable();
            opt.frame = c->hasFrame();
            opt.currentText = text;
            const QSize needed = c->style()->sizeFromContents(
                QStyle::CT_ComboBox, &opt, QSize(fm.horizontalAdvance(text), fm.height()), c);
            Note(c, text, needed.width(), c->width());
        }
    }

    // Column captions are drawn elided in the bold font, left ones 3 pixels in.
    void Header(CVekHeaderCtrl* h) {
        if (!h->model())
            return;
        const QFontMetrics fm(Skin::Get().boldFont());
        for (int i = 0; i < h->count(); ++i) {
            if (h->isSectionHidden(i))
                continue;
            const QString text = h->model()->headerData(i, Qt::Horizontal).toString();
            const QVariant a = h->model()->headerData(i, Qt::Horizontal, Qt::TextAlignmentRole);
            const bool left = !a.isValid() || !(a.toInt() & (Qt::AlignRight | Qt::AlignHCenter));
            Note(h, text, fm.horizontalAdvance(text) + (left ? 3 : 0), h->sectionSize(i));
        }
    }

    // The skinned buttons paint their captions themselves, in the skin's normal font.
    void Skinned(CVekBut* b) {
        const QString text = b->text();
        if (text.isEmpty())
            return;
        const int advance = QFontMetrics(Skin::Get().normalFont()).horizontalAdvance(text);
        if (qobject_cast<CVekTextBut*>(b)) {
            // Centred past the icon, elided; WidthFor's margins less its 60-pixel floor.
            Note(b, text, advance + (b->image() >= 0 ? 31 : 10), b->width());
        } else if (qobject_cast<CVekTabBut*>(b)) {
            Note(b, text, CVekTabBut::WidthFor(text), b->width());
        } else if (qobject_cast<CVekToolBut*>(b)) {
            // Drawn from x 38, not elided: the toolbar's own margins.
            Note(b, text, advance + 48, b->width());
        } else {
            Note(b, text, advance, b->width());
        }
    }

    QString language_;
    QString where_;
    QList<Misfit>& misfits_;
    QWidget* root_ = nullptr;
};

void Walk(QWidget* root, const QString& language, const QString& where, QList<Misfit>& misfits) {
    FitWalker(language, where, misfits).Walk(root);
}

// Shows a dialog off screen so that its layouts and polish run, as a user would first see it.
void ShowOffscreen(QWidget* w) {
    w->setAttribute(Qt::WA_DontShowOnScreen);
    w->show();
}

class TextFitTest : public ::testing::Test {
protected:
    void TearDown() override { App().languagePath.clear(); }
};

TEST_F(TextFitTest, ToolbarButtonsFitAtTheSmallestFrame) {
    const QRect bar = SmallestToolbarRect();
    const QFontMetrics fm(Skin::Get().normalFont());
    QList<Misfit> misfits;
    for (const QString& language : LanguageNames()) {
        ToolbarInLanguage t(language);
        const auto buttons = t.buttons();
        ASSERT_EQ(buttons.size(), 3);
        int right = 0;
        for (CVekToolBut* b : buttons) {
            const int needed = CToolBarDlg::ButtonWidth(fm.horizontalAdvance(b->text()));
            if (needed > b->width())
                misfits.append(
                    {language, QStringLiteral("toolbar button"), b->text(), needed, b->width()});
            right = std::max(right, b->geometry().right() + 1);
        }
        // The buttons grow with their texts; they must still leave the strip's end free.
        if (right > bar.width())
            misfits.append(
                {language, QStringLiteral("toolbar row"), QString(), right, bar.width()});
    }
    EXPECT_TRUE(misfits.isEmpty()) << Describe(misfits);
}

TEST_F(TextFitTest, CameraSettingsTabsAndButtonsFit) {
    QList<Misfit> misfits;
    for (const QString& language : LanguageNames()) {
        App().languagePath = LanguageFile(language);
        CameraRecord record;
        CloudSession session;
        OfflineSetDevDlg dlg(&record, &session);
        dlg.show();
        QApplication::processEvents();
        CSetFwDlg* editor = dlg.editor();
        ASSERT_GT(editor->width(), 0) << language.toStdString();
        CheckTabs(language, QStringLiteral("settings dialog tabs"), dlg.tabs(), misfits);
        CheckTabs(language, QStringLiteral("editor tabs"), editor->tabs(), misfits);
        // The three buttons under the tabs and those on the pages (the advanced G-sensor ones).
        const auto buttons = editor->findChildren<CVekTextBut*>();
        ASSERT_GE(buttons.size(), 3);
        for (CVekTextBut* b : buttons) {
            const int needed = CVekTextBut::WidthFor(b->text(), b->image() >= 0);
            if (needed > b->width())
                misfits.append(
                    {language, QStringLiteral("editor button"), b->text(), needed, b->width()});
        }
        dlg.hide();
    }
    EXPECT_TRUE(misfits.isEmpty()) << Describe(misfits);
}

// The same control seen on several tabs is reported once.
QList<Misfit> Unique(const QList<Misfit>& misfits) {
    QList<Misfit> out;
    QSet<QString> seen;
    for (const Misfit& m : misfits) {
        if (!seen.contains(m.language + m.control + m.text)) {
            seen.insert(m.language + m.control + m.text);
            out.append(m);
        }
    }
    return out;
}

// Every dialog built with empty records and no server; only what they show at first.
class DialogFitTest : public TextFitTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        App().dataFolder = dir_.path();
        App().tracePath = dir_.filePath(QStringLiteral("trace.txt"));
        App().settingsPath = dir_.filePath(QStringLiteral("setup.ini"));
        App().movePath = dir_.path();  // the file list scans it on its local tab
        SetMessageResponder([](const QString&, int) { return IDOK; });
    }
    void TearDown() override {
        SetMessageResponder({});
        App().language = QStringLiteral("english");
        TextFitTest::TearDown();
    }

public:
    void UseLanguage(const QString& language) {
        App().language = language;
        App().languagePath = LanguageFile(language);
    }

protected:
    QTemporaryDir dir_;
};

struct DialogCase {
    const char* name;
    std::function<QWidget*(CloudSession&, CameraRecord&, const QString& folder)> make;
    // False where showing would send a request or start work; the layout is settled instead.
    bool show = true;
};

const QString kRecording = QStringLiteral("20261215_093012_NF");

QWidget* Transfer(TransferMode mode, CloudSession& s, CameraRecord& r, const QString& folder) {
    return new CFileCtrlDlg(mode, {kRecording}, {{kRecording, true}}, r, s, folder);
}

const DialogCase kDialogs[] = {
    {"application settings", [](auto&, auto&, auto&) { return new CSetAppDlg(nullptr); }},
    {"about", [](auto&, auto&, auto&) { return new CAboutDlg(nullptr); }},
    {"sign-in", [](auto&, auto&, auto&) { return new CCloudLoginDlg(nullptr); }},
    {"account creation", [](auto&, auto&, auto&) { return new CCreateUserDlg(nullptr); }},
    {"password change", [](auto& s, auto&, auto&) { return new CUserPwdDlg(nullptr, s); }},
    {"account information", [](auto& s, auto&, auto&) { return new CUserInfoDlg(nullptr, s); },
     false},
    {"camera registration", [](auto& s, auto&, auto&) { return new CDevRegDlg(nullptr, &s); }},
    {"camera naming", [](auto& s, auto& r, auto&) { return new CDevNameDlg(nullptr, &r, &s); }},
    {"camera information", [](auto&, auto& r, auto&) { return new CDevInfoDlg(nullptr, r); }},
    {"G-sensor (normal)",
     [](auto&, auto&, auto&) {
         return new CSetSenDlg(nullptr, {50, 50, 50}, CSetSenDlg::kModeNormal);
     }},
    {"G-sensor (parking)",
     [](auto&, auto&, auto&) {
         return new CSetSenDlg(nullptr, {50, 50, 50}, CSetSenDlg::kModeParking);
     }},
    // Shown, each posts its first step; no events are handled before it is gone.
    {"transfer camera to disk",
     [](auto& s, auto& r, auto& f) { return Transfer(TransferMode::CameraToLocal, s, r, f); }},
    {"transfer cloud to disk",
     [](auto& s, auto& r, auto& f) { return Transfer(TransferMode::CloudToLocal, s, r, f); }},
    {"transfer camera to cloud",
     [](auto& s, auto& r, auto& f) { return Transfer(TransferMode::CameraToCloud, s, r, f); }},
    {"cloud deletion",
     [](auto& s, auto& r, auto& f) { return Transfer(TransferMode::DeleteCloud, s, r, f); }},
    {"recording check", [](auto&, auto&, auto& f) { return new CFileVerifyDlg({kRecording}, f); }},
};

// The dialogs around a web page: they bring Chromium up, which the sanitizer build cannot run.
const DialogCase kPageDialogs[] = {
    {"terms", [](auto&, auto&, auto&) { return new CUserWebDlg(nullptr); }},
    {"help pages",
     [](auto&, auto&, auto&) { return new CInfoWebDlg(nullptr, CInfoWebDlg::kHelp); }},
    {"terms pages",
     [](auto&, auto&, auto&) { return new CInfoWebDlg(nullptr, CInfoWebDlg::kTerms); }},
    {"news pages",
     [](auto&, auto&, auto&) { return new CInfoWebDlg(nullptr, CInfoWebDlg::kNotice); }},
};

QList<Misfit> WalkDialogs(DialogFitTest& t, std::span<const DialogCase> dialogs,
                          const QString& folder) {
    QList<Misfit> misfits;
    for (const QString& language : LanguageNames()) {
        t.UseLanguage(language);
        for (const DialogCase& c : dialogs) {
            CloudSession session;
            CameraRecord record;
            std::unique_ptr<QWidget> dlg(c.make(session, record, folder));
            if (c.show) {
                ShowOffscreen(dlg.get());
            } else {
                dlg->ensurePolished();
                if (dlg->layout())
                    dlg->layout()->activate();
            }
            Walk(dlg.get(), language, QString::fromUtf8(c.name), misfits);
        }
    }
    return misfits;
}

TEST_F(DialogFitTest, EveryDialogsTextsFit) {
    const QList<Misfit> misfits = WalkDialogs(*this, kDialogs, dir_.path());
    EXPECT_TRUE(misfits.isEmpty()) << Describe(misfits);
}

using PageDialogFitTest = DialogFitTest;
TEST_F(PageDialogFitTest, PageDialogsTextsFit) {
    const QList<Misfit> misfits = WalkDialogs(*this, kPageDialogs, dir_.path());
    EXPECT_TRUE(misfits.isEmpty()) << Describe(misfits);
}

// What changes the settings pages' controls: the older T42HX firmware, the rest of the T42HX
// family, one lens, and the proximity sensor of a T42R from 1.003.
struct ModelCase {
    const char* model;
    double version;
};
const ModelCase kModels[] = {
    {"T42R", 1.003},  {"T42R", 1.002},  {"T42HX", 1.001},
    {"T42HX", 2.010}, {"T42R1", 1.003}, {"T42HX1ZC", 2.010},
};

QByteArray DemoConfig() {
    QFile f(QStringLiteral(TAMSORIN_SOURCE_DIR
                           "/tools/cloudsim/scenarios/demo-camera-files/TSDEMO000001/config.ini"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(DialogFitTest, CameraSettingsPagesFitForEveryModel) {
    const QByteArray config = DemoConfig();
    ASSERT_FALSE(config.isEmpty());
    QList<Misfit> misfits;
    for (const QString& language : LanguageNames()) {
        UseLanguage(language);
        for (const ModelCase& m : kModels) {
            CameraRecord record;
            // The privacy page words the GPS state both ways; the models take turns.
            record.share_gps = int(&m - kModels) % 2;
            CloudSession session;
            OfflineSetDevDlg dlg(&record, &session);
            dlg.editor()->SetModelVersion(m.version, m.model);
            ASSERT_TRUE(dlg.editor()->StoreConfigFile(config));
            dlg.show();
            QApplication::processEvents();
            const QString where = QStringLiteral("camera settings (%1 %2)")
                                      .arg(QString::fromLatin1(m.model))
                                      .arg(m.version, 0, 'f', 3);
            for (int tab = 0; tab < dlg.tabs()->count(); ++tab) {
                dlg.tabs()->setCurrentIndex(tab);
                if (dlg.tabs()->widget(tab) != dlg.editor()) {
                    Walk(&dlg, language, where, misfits);
                    continue;
                }
                for (int page = 0; page < dlg.editor()->tabs()->count(); ++page) {
                    dlg.editor()->tabs()->setCurrentIndex(page);
                    Walk(&dlg, language, where, misfits);
                }
            }
            dlg.hide();
        }
    }
    misfits = Unique(misfits);
    EXPECT_TRUE(misfits.isEmpty()) << Describe(misfits);
}

// The main window's panes where the frame is at its smallest.
TEST_F(DialogFitTest, MainWindowPanesFitAtTheSmallestFrame) {
    mainlayout::State state;
    const mainlayout::Geometry g =
        mainlayout::Layout(state, mainlayout::kMinFrameWidth, mainlayout::kMinFrameHeight);
    QList<Misfit> misfits;
    for (const QString& language : LanguageNames()) {
        UseLanguage(language);
        QWidget view;
        view.resize(mainlayout::kMinFrameWidth, mainlayout::kMinFrameHeight);
        CloudSession session;
        auto* toolbar = new CToolBarDlg(&view, &session);
        auto* cameras = new CDevListDlg(&view, &session);
        auto* files = new CFileListDlg(&view, &session);
        auto* panel = new CDispCtrlDlg(&view, &session);
        const std::pair<QWidget*, QRect> panes[] = {
            {toolbar, g.toolbar}, {cameras, g.cameraList}, {files, g.fileList}, {panel, g.panel}};
        for (const auto& [pane, rect] : panes)
            pane->setGeometry(rect);
        toolbar->ReloadTexts();
        ShowOffscreen(&view);
        QApplication::processEvents();
        for (const auto& [pane, rect] : panes)
            Walk(pane, language, QString::fromLatin1(pane->metaObject()->className()), misfits);
        // The file list's action buttons change with its tab.
        for (int tab : {CFileListDlg::kCloud, CFileListDlg::kLocalDisk}) {
            files->tabButton(tab)->click();
            Walk(files, language, QStringLiteral("CFileListDlg tab %1").arg(tab), misfits);
        }
    }
    misfits = Unique(misfits);
    EXPECT_TRUE(misfits.isEmpty()) << Describe(misfits);
}

// The walker itself on controls too narrow for their texts, and on the ones it passes by.
TEST(FitWalkerTest, FindsEachKindOfClippedControl) {
    const QString text = QStringLiteral("Wählen Sie die Anzeigesprache");
    struct Case {
        const char* name;
        std::function<QWidget*(QWidget*)> make;  // sized to fit its text
        bool judged;
    };
    const Case cases[] = {
        {"label",
         [&](QWidget* p) {
             auto* l = new QLabel(text, p);
             l->adjustSize();
             return l;
         },
         true},
        {"check box",
         [&](QWidget* p) {
             auto* b = new QCheckBox(text, p);
             b->adjustSize();
             return b;
         },
         true},
        {"group title",
         [&](QWidget* p) {
             auto* g = new QGroupBox(text, p);
             g->resize(g->fontMetrics().horizontalAdvance(text) + 40, 60);
             return g;
         },
         true},
        {"combo box",
         [&](QWidget* p) {
             auto* c = new QComboBox(p);
             c->addItem(text);
             c->adjustSize();
             return c;
         },
         true},
        {"skinned button", [&](QWidget* p) { return new CVekTextBut(1, p, text); }, true},
        {"fixed caption",
         [&](QWidget* p) {
             auto* l = new QLabel(QStringLiteral("Live View"), p);
             l->adjustSize();
             return l;
         },
         false},
        {"hidden label",
         [&](QWidget* p) {
             auto* l = new QLabel(text, p);
             l->adjustSize();
             l->hide();
             return l;
         },
         false},
    };
    for (const Case& c : cases) {
        QWidget root;
        QWidget* w = c.make(&root);
        QList<Misfit> misfits;
        Walk(&root, QStringLiteral("test"), QString(), misfits);
        EXPECT_TRUE(misfits.isEmpty()) << c.name << " sized to fit: " << Describe(misfits);
        // Narrower than the bare text: no margin or indicator can make up for that.
        const QString shown =
            w->property("text").toString().isEmpty() ? text : w->property("text").toString();
        w->resize(QFontMetrics(w->font()).horizontalAdvance(shown) - 1, w->height());
        Walk(&root, QStringLiteral("test"), QString(), misfits);
        EXPECT_EQ(misfits.size(), c.judged ? 1 : 0) << c.name << ": " << Describe(misfits);
    }
}

}  // namespace
