#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QShowEvent>
#include <QTabBar>
#include <QTabWidget>

#include "app/CToolBarDlg.h"
#include "app/MainLayout.h"
#include "camera_settings/CSetDevDlg.h"
#include "camera_settings/CSetFwDlg.h"
#include "controls/CVekBut.h"
#include "service/CameraList.h"
#include "service/CloudSession.h"
#include "settings/Settings.h"
#include "skin/Skin.h"

namespace {

QString LanguageFile(const QString& language) {
    return QStringLiteral(TAMSORIN_SOURCE_DIR "/cloud/resources/lng/") + language +
           QStringLiteral(".dat");
}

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

class TextFitTest : public ::testing::Test {
protected:
    void TearDown() override { App().languagePath.clear(); }
};

TEST_F(TextFitTest, ToolbarButtonsFitAtTheSmallestFrame) {
    mainlayout::State state;
    const QRect bar =
        mainlayout::Layout(state, mainlayout::kMinFrameWidth, mainlayout::kMinFrameHeight).toolbar;
    const QFontMetrics fm(Skin::Get().normalFont());
    QList<Misfit> misfits;
    for (const QString& language : LanguageNames()) {
        App().languagePath = LanguageFile(language);
        QWidget view;
        CloudSession session;
        CToolBarDlg toolbar(&view, &session);
        toolbar.setGeometry(bar);
        toolbar.ReloadTexts();
        const auto buttons = toolbar.findChildren<CVekToolBut*>(Qt::FindDirectChildrenOnly);
        ASSERT_EQ(buttons.size(), 3);
        int right = 0;
        for (CVekToolBut* b : buttons) {
            const int needed = CToolBarDlg::ButtonWidth(fm.horizontalAdvance(b->text()));
            if (needed > b->width())
                misfits.append({language, QStringLiteral("toolbar button"), b->text(), needed,
                                b->width()});
            right = std::max(right, b->geometry().right() + 1);
        }
        // The buttons grow with their texts; they must still leave the strip's end free.
        if (right > bar.width())
            misfits.append({language, QStringLiteral("toolbar row"), QString(), right,
                            bar.width()});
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
                misfits.append({language, QStringLiteral("editor button"), b->text(), needed,
                                b->width()});
        }
        dlg.hide();
    }
    EXPECT_TRUE(misfits.isEmpty()) << Describe(misfits);
}

}  // namespace
