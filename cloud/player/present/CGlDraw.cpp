/*
 * Shows planar 4:2:0 pictures in a QOpenGLWidget, leaving colour conversion and scaling to the
 * GPU. Draw and Clear put a frame into the one-slot mailbox and ask for a repaint; the widget gets
 * that request as an event on the UI thread, takes the frame in paintGL, uploads its planes and
 * draws one textured quad. Mailbox and repaint link sit in a block that presenter and widget both
 * own. Create must come before Draw, which returns 0 while no widget is attached. OpenGL objects
 * belong to the widget's context, so they are built and released with it, possibly several times.
 */
#include "CGlDraw.h"

#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QOpenGLWidget>
#include <array>

#include "FrameMailbox.h"
#include "PresenterWidget.h"
#include "RepaintLink.h"
#include "settings/Settings.h"

#ifndef GL_R8
#define GL_R8 0x8229
#endif
#ifndef GL_RED
#define GL_RED 0x1903
#endif
#ifndef GL_LUMINANCE
#define GL_LUMINANCE 0x1909
#endif

namespace {

// A picture and how to show it. A null picture is black (Clear).
struct GlFrame {
    PicturePtr picture;
    QRect crop;
    int flipFlags = 0;
};

const char kVertexShader[] = R"(
attribute vec2 position;
attribute vec2 texCoord;
uniform vec2 chromaScale;
varying vec2 lumaCoord;
varying vec2 chromaCoord;
void main() {
    lumaCoord = texCoord;
    // An odd-sized picture has chroma planes half a sample wider than half the luma plane.
    chromaCoord = texCoord * chromaScale;
    gl_Position = vec4(position, 0.0, 1.0);
}
)";

// BT.601, limited range (Y 16..235, U and V 16..240).
const char kFragmentShader[] = R"(
#ifdef GL_ES
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
#endif
uniform sampler2D yPlane;
uniform sampler2D uPlane;
uniform sampler2D vPlane;
varying vec2 lumaCoord;
varying vec2 chromaCoord;
void main() {
    float y = 1.164384 * (texture2D(yPlane, lumaCoord).r - 0.062745);
    float u = texture2D(uPlane, chromaCoord).r - 0.501961;
    float v = texture2D(vPlane, chromaCoord).r - 0.501961;
    vec3 rgb = vec3(y + 1.596027 * v, y - 0.391762 * u - 0.812968 * v, y + 2.017232 * u);
    gl_FragColor = vec4(clamp(rgb, 0.0, 1.0), 1.0);
}
)";

bool BuildProgram(QOpenGLShaderProgram& program) {
    if (!program.addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader) ||
        !program.addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader))
        return false;
    // Attribute locations take effect only when the program is linked, so they are bound first;
    // DrawQuad relies on 0 and 1.
    program.bindAttributeLocation("position", 0);
    program.bindAttributeLocation("texCoord", 1);
    return program.link();
}

}  // namespace

// Shared ownership matters because the parent window can delete the widget while the presenter
// lives on and another thread is calling Draw.
struct CGlDraw::Shared {
    OneSlotMailbox<GlFrame> mailbox;
    RepaintLink link;
};

namespace {

class GlView : public QOpenGLWidget, protected QOpenGLFunctions {
public:
    GlView(QWidget* window, std::shared_ptr<CGlDraw::Shared> shared)
        : QOpenGLWidget(window), shared_(std::move(shared)) {
        shared_->link.Attach(this);
    }
    ~GlView() override {
        shared_->link.Detach(this);
        // The base class destroys the context after this object's members are gone.
        disconnect(contextGone_);
        // A widget that was never initialised has no context, and then there is nothing to
        // release.
        if (context()) {
            makeCurrent();
            Release();
            doneCurrent();
        }
    }

protected:
    bool event(QEvent* event) override {
        // update() belongs to the UI thread, so a request from a drawing thread arrives as an
        // event and is turned into a repaint here.
        if (event->type() == RepaintLink::EventType()) {
            update();
            return true;
        }
        return QOpenGLWidget::event(event);
    }

    void initializeGL() override {
        // Also after a move to another window: the old context's objects went with it (below).
        initializeOpenGLFunctions();
        QOpenGLContext* gl = context();
        disconnect(contextGone_);
        contextGone_ = connect(gl, &QOpenGLContext::aboutToBeDestroyed, this, [this] {
            // OpenGL objects can only be deleted with their context current, and another one may
            // be current when this signal comes.
            makeCurrent();
            Release();
            doneCurrent();
        });
        const QSurfaceFormat format = gl->format();
        // GL_LUMINANCE is gone from core profiles; GL_R8 needs OpenGL 3 or OpenGL ES 3.
        redTextures_ = format.majorVersion() >= 3;
        program_ = std::make_unique<QOpenGLShaderProgram>();
        if (!BuildProgram(*program_)) {
            Trace("CGlDraw::initializeGL", __LINE__, "Shader build failed: %s\n",
                  qPrintable(program_->log()));
            // A null program is how paintGL knows to leave the widget black; the textures stay 0,
            // so Release skips them.
            program_.reset();
            return;
        }
        program_->bind();
        // Sampler numbers are texture units: DrawQuad binds textures_[0] to [2] to units 0 to 2 in
        // the same Y, U, V order.
        program_->setUniformValue("yPlane", 0);
        program_->setUniformValue("uPlane", 1);
        program_->setUniformValue("vPlane", 2);
        program_->release();
        vao_.create();  // Only OpenGL 3 core needs it; fails harmlessly elsewhere.
        vertices_.create();
        vertices_.setUsagePattern(QOpenGLBuffer::DynamicDraw);
        glGenTextures(3, textures_.data());
        for (GLuint texture : textures_) {
            glBindTexture(GL_TEXTURE_2D, texture);
            // There are no mipmaps, and the default minifying filter would need them. Clamping
            // stops the picture's edge from blending with the opposite one.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        // The new textures have no storage yet. Size 0 matches no valid picture, so the next
        // Upload allocates, and clearing uploaded_ makes paintGL send the kept picture again.
        textureWidth_ = textureHeight_ = 0;
        uploaded_ = false;
    }

    void paintGL() override {
        // The mailbox is empty when the repaint has another cause, such as a resize; the kept
        // frame is then drawn from the textures already uploaded.
        if (std::optional<GlFrame> frame = shared_->mailbox.Take()) {
            shown_ = std::move(*frame);
            uploaded_ = false;
        }
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        if (!shown_.picture || !program_)
            return;
        if (!uploaded_) {
            Upload(*shown_.picture);
            uploaded_ = true;
        }
        DrawQuad(*shown_.picture);
    }

private:
    void Upload(const Picture& picture) {
        // The shader reads only the red component, which both formats fill with the sample.
        const GLenum format = redTextures_ ? GL_RED : GL_LUMINANCE;
        const GLint internal = redTextures_ ? GL_R8 : GL_LUMINANCE;
        const bool resized = picture.width != textureWidth_ || picture.height != textureHeight_;
        const std::array<const uint8_t*, 3> planes = {picture.y(), picture.u(), picture.v()};
        // Rows are tightly packed; odd widths are not 4-byte aligned.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (int i = 0; i < 3; ++i) {
            const int width = i == 0 ? picture.width : picture.chromaWidth();
            const int height = i == 0 ? picture.height : picture.chromaHeight();
            glBindTexture(GL_TEXTURE_2D, textures_[i]);
            // Storage is allocated only when the picture size changes; otherwise the new samples
            // overwrite the old in place.
            if (resized)
                glTexImage2D(GL_TEXTURE_2D, 0, internal, width, height, 0, format, GL_UNSIGNED_BYTE,
                             planes[i]);
            else
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, GL_UNSIGNED_BYTE,
                                planes[i]);
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        textureWidth_ = picture.width;
        textureHeight_ = picture.height;
    }

    void DrawQuad(const Picture& picture) {
        const QRect part = ShownPart(shown_.crop, picture.width, picture.height);
        float left = float(part.left()) / picture.width;
        // Uses left + width because QRect::right() is one pixel less. A crop at x = 480, 960 wide,
        // in a 1920-wide picture gives 0.25 to 0.75.
        float right = float(part.left() + part.width()) / picture.width;
        float top = float(part.top()) / picture.height;
        float bottom = float(part.top() + part.height()) / picture.height;
        // Swapping the edges mirrors the picture inside the same crop: 0.25 to 0.75 becomes 0.75
        // to 0.25.
        if (shown_.flipFlags & kFlipLeftRight)
            std::swap(left, right);
        if (shown_.flipFlags & kFlipUpDown)
            std::swap(top, bottom);
        // Texture row 0 is the picture's top row; the top of the screen is y = +1.
        const std::array<GLfloat, 16> quad = {
            -1, 1,  left,  top,     //
            1,  1,  right, top,     //
            -1, -1, left,  bottom,  //
            1,  -1, right, bottom,
        };
        QOpenGLVertexArrayObject::Binder vaoBinder(&vao_);
        program_->bind();
        // A picture 5 wide has 3 chroma samples per row, so the scale is 5 / 6: its right edge
        // falls at 2.5 samples, not 3. Even sizes give 1.
        program_->setUniformValue("chromaScale",
                                  float(picture.width) / float(2 * picture.chromaWidth()),
                                  float(picture.height) / float(2 * picture.chromaHeight()));
        vertices_.bind();
        vertices_.allocate(quad.data(), int(sizeof(quad)));
        program_->enableAttributeArray(0);
        program_->enableAttributeArray(1);
        // Each vertex is four floats, position then texture coordinate, so the stride is 16 bytes
        // and the second pair starts at byte 8.
        program_->setAttributeBuffer(0, GL_FLOAT, 0, 2, 4 * sizeof(GLfloat));
        program_->setAttributeBuffer(1, GL_FLOAT, 2 * sizeof(GLfloat), 2, 4 * sizeof(GLfloat));
        for (int i = 0; i < 3; ++i) {
            glActiveTexture(GL_TEXTURE0 + i);
            glBindTexture(GL_TEXTURE_2D, textures_[i]);
        }
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // Upload binds its textures on whichever unit is active, so unit 0 is restored here.
        glActiveTexture(GL_TEXTURE0);
        program_->disableAttributeArray(0);
        program_->disableAttributeArray(1);
        vertices_.release();
        program_->release();
    }

    // Context current.
    void Release() {
        // Can run more than once, on context loss and again in the destructor; zeroing the names
        // makes the second pass skip the deletion.
        if (textures_[0]) {
            glDeleteTextures(3, textures_.data());
            textures_ = {};
        }
        textureWidth_ = textureHeight_ = 0;
        vertices_.destroy();
        vao_.destroy();
        program_.reset();
        uploaded_ = false;
    }

    std::shared_ptr<CGlDraw::Shared> shared_;
    // UI thread, from here on.
    GlFrame shown_;  // Kept for repaints until the next frame.
    // True while the textures hold shown_'s picture.
    bool uploaded_ = false;
    bool redTextures_ = false;
    std::unique_ptr<QOpenGLShaderProgram> program_;
    QOpenGLVertexArrayObject vao_;
    QOpenGLBuffer vertices_{QOpenGLBuffer::VertexBuffer};
    std::array<GLuint, 3> textures_ = {};
    QMetaObject::Connection contextGone_;
    // Picture size the textures were allocated for; 0 means no storage.
    int textureWidth_ = 0;
    int textureHeight_ = 0;
};

}  // namespace

CGlDraw::CGlDraw() : shared_(std::make_shared<Shared>()) {}

CGlDraw::~CGlDraw() {
    // The pointer is already null if the window deleted its child first, and deleting null does
    // nothing.
    delete widget_.data();
}

bool CGlDraw::ShadersBuild() {
    if (!QOpenGLContext::currentContext())
        return false;
    QOpenGLShaderProgram program;
    return BuildProgram(program);
}

int CGlDraw::Create(QWidget* window, int width, int height) {
    if (!window)
        return 0;
    // A repeated Create replaces the widget; the old one detaches from the shared link before the
    // new one attaches.
    delete widget_.data();
    auto* view = new GlView(window, shared_);
    PlaceInWindow(view);
    widget_ = view;
    return kFormatI420;
}

QWidget* CGlDraw::Widget() {
    return widget_.data();
}

int CGlDraw::Resize(int width, int height) {
    // Each picture carries its own size; the textures follow it at the next paint.
    return width > 0 && height > 0 ? 1 : 0;
}

int CGlDraw::Draw(PicturePtr picture, const QRect& crop, int flipFlags) {
    if (!picture || !picture->valid() || !shared_->link.Attached())
        return 0;
    // A full slot means a repaint was already requested. Three Draws before one paint make one
    // request, and only the third picture is shown.
    if (shared_->mailbox.Put(GlFrame{std::move(picture), crop, flipFlags}))
        shared_->link.Request();
    return 1;
}

int CGlDraw::Clear() {
    // The empty frame also replaces a picture still waiting in the slot, so that one is never
    // shown.
    if (shared_->mailbox.Put(GlFrame{}))
        shared_->link.Request();
    return 1;
}

int CGlDraw::UpdateTarget() {
    if (!widget_)
        return 0;
    widget_->setGeometry(widget_->parentWidget()->rect());
    return 1;
}

int CGlDraw::Present() {
    if (widget_)
        widget_->update();
    return 1;
}
