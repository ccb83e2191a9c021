/*
 * Puts a judged reply on screen, looking the text up in the language file unless the decision
 * carries it literally.
 */
#include "ReplyMessage.h"

#include <QString>

#include "platform/Dialogs.h"
#include "settings/Settings.h"

bool ShowReplyMessage(QWidget* window, const ReplyDecision& decision) {
    // Comes before the message check so that a silent decision ends the wait too.
    EndWait(window);
    if (!decision.HasMessage()) {
        return false;
    }
    const QString text = decision.literal ? QString::fromUtf8(decision.key)
                                          : GetText(QString::fromLatin1(decision.key), kMessage);
    ShowMessage(window, text);
    return true;
}

void ShowMessageKey(QWidget* window, const char* key) {
    ShowMessage(window, GetText(QString::fromLatin1(key), kMessage));
}
