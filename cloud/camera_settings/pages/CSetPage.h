#pragma once

#include <QWidget>
#include <string_view>

#include "camera_settings/config/CameraConfig.h"

// One tab page of the camera settings editor. A page binds its controls to one block of the
// CameraConfig record, which the editor owns; the page keeps a pointer to the block from Load on.
//
// The editor calls, in this order over a session: ModelHook (when version.bin has been read;
// never when it had no "[firmware]" section, and the page then keeps its unknown-model form),
// Load (when config.ini has arrived), then Reset / IsUnchanged / Store as the user works.
// UI thread only.
class CSetPage : public QWidget {
    Q_OBJECT
public:
    explicit CSetPage(QWidget* parent) : QWidget(parent) {}

    // Evaluates the model conditions: hides or shows controls, sets edit limits and filters,
    // fills value lists. The sensitivity page has none.
    virtual void ModelHook(std::string_view model, double version) {
        (void)model;
        (void)version;
    }
    // Puts the factory values into the controls; the record is not touched.
    virtual void Reset() = 0;
    // True while the controls equal the record, and for a page that was never loaded.
    virtual bool IsUnchanged() const = 0;
    // Writes the controls into the record (only after Load).
    virtual void Store() = 0;
};
