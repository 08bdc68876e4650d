#pragma once

// The standard report of an error that ends the program: one line
// "morvane: <message>" on standard error and, where the program has a real display,
// a message box (caption "MORVANE") that the user dismisses.

#include <QString>

class QWidget;

namespace morvane {

enum class MessageBoxPolicy {
    RealDisplayOnly,  // the default: never a modal box without a display
    Always,           // for tests that dismiss the box themselves
    Never,
};
void setMessageBoxPolicy(MessageBoxPolicy policy);

// Reports `message`; returns when the box, if any, is dismissed.
void reportError(const QString& message, QWidget* parent = nullptr);

// One line "morvane: <message>" on standard error, without a box.
void reportNote(const QString& message);

}  // namespace morvane
