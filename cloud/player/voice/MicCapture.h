#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

#include "MicConverter.h"

class QAudioSource;
class QIODevice;

// The system's default microphone through Qt Multimedia, delivering 1,024-byte buffers of 8 kHz
// mono 16-bit sound. Lives on the UI thread (the source needs an event loop): buffers arrive
// there, as the device hands them over.
class MicCapture : public QObject {
public:
    enum OpenResult { kOpened, kNoDevice, kNoFormat, kStartFailed };
    using BufferSink = std::function<void(const MicBuffer&)>;
    // The device stopped delivering with an error (unplugged, sound server gone).
    using FailSink = std::function<void()>;

    explicit MicCapture(QObject* parent = nullptr);
    ~MicCapture() override;

    // Opens the default input at 8 kHz mono 16-bit when it takes that, else at its own format
    // (then converted), and starts capturing.
    OpenResult Open(BufferSink onBuffer, FailSink onFail);
    void Close();
    bool IsOpen() const { return source_ != nullptr; }

private:
    void Drain();
    void StateChanged();

    QAudioSource* source_ = nullptr;  // a child; goes with deleteLater
    QPointer<QIODevice> io_;          // the source's; it may drop it after an error
    MicConverter converter_;
    BufferSink onBuffer_;
    FailSink onFail_;
    std::vector<MicBuffer> ready_;
};
