/*
 * Captures the default microphone and passes its sound on as MicBuffers. Open prepares the
 * converter, starts the source and then connects its signals; from there each readyRead makes
 * Drain read what is waiting, convert it and call the buffer sink. A failed conversion or a device
 * error goes to the fail sink instead. Either sink may call Close, so sinks are called through
 * local copies and source_ is checked again before each buffer.
 */
#include "MicCapture.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>

#include "settings/Settings.h"

namespace {

MicConverter::Sample SampleOf(QAudioFormat::SampleFormat f) {
    switch (f) {
        case QAudioFormat::UInt8:
            return MicConverter::Sample::UInt8;
        case QAudioFormat::Int32:
            return MicConverter::Sample::Int32;
        case QAudioFormat::Float:
            return MicConverter::Sample::Float;
        // Unknown does not get this far, because Open tests for it before calling this.
        default:
            return MicConverter::Sample::Int16;
    }
}

}  // namespace

MicCapture::MicCapture(QObject* parent) : QObject(parent) {}

MicCapture::~MicCapture() {
    Close();
}

MicCapture::OpenResult MicCapture::Open(BufferSink onBuffer, FailSink onFail) {
    // Ends an earlier capture first, so that its source and sinks can't mix with the new ones.
    Close();
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return kNoDevice;
    QAudioFormat format;
    format.setSampleRate(kMicSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format))
        format = device.preferredFormat();
    if (!format.isValid() || format.sampleFormat() == QAudioFormat::Unknown ||
        !converter_.Setup(format.sampleRate(), format.channelCount(),
                          SampleOf(format.sampleFormat())))
        return kNoFormat;

    onBuffer_ = std::move(onBuffer);
    onFail_ = std::move(onFail);
    source_ = new QAudioSource(device, format, this);
    // About two buffers of the device: the talk should not lag behind the speaker.
    source_->setBufferSize(qsizetype(format.bytesForDuration(128 * 1000)));
    io_ = source_->start();
    if (!io_ || source_->error() != QAudio::NoError) {
        Trace("MicCapture::Open", __LINE__, "Mic. capture did not start (%d)\n",
              int(source_->error()));
        // Also drops the sinks: a failed start is told by the return value alone, and IsOpen is
        // false again.
        Close();
        return kStartFailed;
    }
    // Connected only after the start has been checked, so an error during it does not also reach
    // onFail.
    connect(io_, &QIODevice::readyRead, this, &MicCapture::Drain);
    connect(source_, &QAudioSource::stateChanged, this, &MicCapture::StateChanged);
    return kOpened;
}

void MicCapture::Close() {
    if (source_) {
        // Disconnected before stop, so that the state change it causes no longer reaches
        // StateChanged.
        source_->disconnect(this);
        if (io_)
            io_->disconnect(this);
        source_->stop();  // the device is released here
        // Close may run inside the source's own signal: it goes once that has returned.
        source_->deleteLater();
        source_ = nullptr;
    }
    io_ = nullptr;
    ready_.clear();
    onBuffer_ = nullptr;
    onFail_ = nullptr;
}

void MicCapture::Drain() {
    if (!io_)
        return;
    const QByteArray bytes = io_->readAll();
    if (bytes.isEmpty())
        return;
    ready_.clear();
    if (!converter_.Push(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()),
                         ready_)) {
        // Called through a copy, since a handler that calls Close empties onFail_ while it is
        // still running.
        if (const FailSink fail = onFail_)
            fail();
        return;
    }
    // A handler may close the capture (the talk ended): stop handing out buffers then.
    const std::vector<MicBuffer> buffers = std::move(ready_);
    // A vector that was moved from has no promised content, so it is emptied explicitly.
    ready_.clear();
    // The copy keeps the handler alive when it calls Close, which empties onBuffer_.
    const BufferSink sink = onBuffer_;
    for (const MicBuffer& b : buffers) {
        if (!source_)
            break;
        sink(b);
    }
}

void MicCapture::StateChanged() {
    // Ordinary changes, such as going idle for lack of data, carry no error and are ignored.
    if (!source_ || source_->error() == QAudio::NoError)
        return;
    Trace("MicCapture::StateChanged", __LINE__, "Mic. capture device failed (%d)\n",
          int(source_->error()));
    if (const FailSink fail = onFail_)
        fail();
}
