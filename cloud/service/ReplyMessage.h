#pragma once

#include "ReplyCodeTable.h"

class QWidget;

// Ends the wait (cursor and capture) and then shows the decision's message, if any, with an OK
// button. Returns whether a message was shown. Signing out is left to the caller, which does it
// after this returns, so the user reads the message first. UI thread only.
bool ShowReplyMessage(QWidget* window, const ReplyDecision& decision);

// A message box with the text of a key of the message section (input errors and questions
// answered before any request).
void ShowMessageKey(QWidget* window, const char* key);
