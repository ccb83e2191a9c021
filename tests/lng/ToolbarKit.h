#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

#include "app/CToolBarDlg.h"
#include "app/MainLayout.h"
#include "controls/CVekBut.h"
#include "service/CloudSession.h"
#include "settings/Settings.h"

inline QString LanguageFile(const QString& language) {
    return QStringLiteral(TAMSORIN_SOURCE_DIR "/cloud/resources/lng/") + language +
           QStringLiteral(".dat");
}

// The toolbar's room at the smallest frame: the narrowest its captions ever get.
inline QRect SmallestToolbarRect() {
    mainlayout::State state;
    return mainlayout::Layout(state, mainlayout::kMinFrameWidth, mainlayout::kMinFrameHeight)
        .toolbar;
}

// The toolbar laid out at its smallest with one language's captions.
struct ToolbarInLanguage {
    explicit ToolbarInLanguage(const QString& language) : toolbar(&view, &session) {
        App().languagePath = LanguageFile(language);
        toolbar.setGeometry(SmallestToolbarRect());
        toolbar.ReloadTexts();
    }
    QList<CVekToolBut*> buttons() const {
        return toolbar.findChildren<CVekToolBut*>(Qt::FindDirectChildrenOnly);
    }

    QWidget view;
    CloudSession session;
    CToolBarDlg toolbar;
};
