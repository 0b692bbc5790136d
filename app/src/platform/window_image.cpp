#include "platform/window_image.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "log.hpp"
#include "platform/window.hpp"
#include "platform/x11_connection.hpp"

// After the program's headers: Xlib's macros (Status, None, ...) clash with names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include "platform/x11_handles.hpp"

namespace zuvano {

namespace {

constexpr log::Logger kLog{"zuvano_app::platform::linux"};

// A shared-memory segment attached here and, once `attach` succeeds, to the
// X server too; both attachments end with it. The segment is marked for
// removal as soon as the server holds it, so it never outlives the program.
class SharedSegment {
public:
    SharedSegment() = default;
    SharedSegment(const SharedSegment&) = delete;
    SharedSegment& operator=(const SharedSegment&) = delete;
    ~SharedSegment() {
        if (m_display && m_attached) {
            XShmDetach(m_display, &m_info);
            XSync(m_display, False);  // the server lets go before the memory does
        }
        if (m_info.shmaddr) shmdt(m_info.shmaddr);
        if (m_info.shmid >= 0 && !m_attached) shmctl(m_info.shmid, IPC_RMID, nullptr);
    }

    // A private segment of `bytes`, readable and writable by this user only.
    bool make(std::size_t bytes) {
        m_info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (m_info.shmid < 0) return false;
        void* address = shmat(m_info.shmid, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) return false;
        m_info.shmaddr = static_cast<char*>(address);
        m_info.readOnly = True;  // the server only reads it
        return true;
    }

    // Attaches the segment to the server; false when the server refuses
    // (one on another machine cannot share memory).
    bool attach(Display* display) {
        XErrorTrap trap(display);
        const bool sent = XShmAttach(display, &m_info) != 0;
        if (trap.finish() != 0 || !sent) return false;
        m_display = display;
        m_attached = true;
        shmctl(m_info.shmid, IPC_RMID, nullptr);
        return true;
    }

    XShmSegmentInfo* info() { return &m_info; }

private:
    XShmSegmentInfo m_info{0, -1, nullptr, False};
    Display* m_display = nullptr;
    bool m_attached = false;
};

std::optional<PixelOrder> order_of(const XWindowAttributes& attributes, int byte_order) {
    const Visual* v = attributes.visual;
    if (attributes.depth != 32 || !v) return std::nullopt;
    const bool argb = v->red_mask == 0xff0000 && v->green_mask == 0xff00 && v->blue_mask == 0xff;
    const bool abgr = v->red_mask == 0xff && v->green_mask == 0xff00 && v->blue_mask == 0xff0000;
    if (byte_order != LSBFirst || !(argb || abgr)) return std::nullopt;
    return argb ? PixelOrder::Bgra : PixelOrder::Rgba;
}

}  // namespace

struct WindowImage::State {
    std::shared_ptr<OverlayWindow> window;
    Display* display = nullptr;
    PixelOrder order = PixelOrder::Bgra;
    // Released in reverse: the image before the segment its pixels live in.
    SharedSegment segment;
    bool shared = false;
    x11::Image image;
    x11::Gc gc;
    int listener = 0;
    ClearBlocks clear;          // the image's blocks known to be transparent
    bool whole = true;          // put the whole image next time
    bool puts_pending = false;  // the server may still be reading the segment

    ~State() {
        if (listener) window->connection()->remove_listener(listener);
        // A shared image's pixels belong to the segment, not to the image.
        if (image && shared) image->data = nullptr;
    }
};

WindowImage::WindowImage(std::unique_ptr<State> state) : m_state(std::move(state)) {}
WindowImage::~WindowImage() = default;

bool WindowImage::shared() const { return m_state->shared; }

Result<std::unique_ptr<WindowImage>> WindowImage::create(std::shared_ptr<OverlayWindow> window, std::uint32_t width,
                                                         std::uint32_t height) {
    Display* display = window->display();
    const Window xid = window->xid();
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, xid, &attributes)) return make_error("imagem da janela não criada");
    const std::optional<PixelOrder> order = order_of(attributes, ImageByteOrder(display));
    if (!order) return make_error("visual sem suporte para imagens");
    width = std::max(width, 1u);
    height = std::max(height, 1u);

    auto state = std::make_unique<State>();
    state->window = window;
    state->display = display;
    state->order = *order;
    const unsigned w = width, h = height;
    if (XShmQueryExtension(display)) {
        x11::Image image(
            XShmCreateImage(display, attributes.visual, 32, ZPixmap, nullptr, state->segment.info(), w, h));
        if (image && state->segment.make(std::size_t(image->bytes_per_line) * h)) {
            image->data = state->segment.info()->shmaddr;
            if (state->segment.attach(display)) {
                state->image = std::move(image);
                state->shared = true;
            } else {
                image->data = nullptr;
            }
        }
    }
    if (!state->shared) kLog.info("o servidor X não partilha memória: as imagens seguem pela ligação");
    if (!state->image) {
        // The block is the image's own, freed with it.
        const std::size_t bytes = std::size_t{w} * h * 4;
        auto* pixels = static_cast<char*>(std::calloc(bytes, 1));
        if (!pixels) return make_error("imagem da janela não criada");
        state->image.reset(XCreateImage(display, attributes.visual, 32, ZPixmap, 0, pixels, w, h, 32, 0));
        if (!state->image) {
            std::free(pixels);
            return make_error("imagem da janela não criada");
        }
    }
    state->gc = x11::Gc(XCreateGC(display, xid, 0, nullptr), x11::GcFree{display});
    if (!state->gc) return make_error("imagem da janela não criada");

    State* raw = state.get();
    state->listener = window->connection()->add_listener([raw, xid](const XEvent& event) {
        if ((event.type == Expose && event.xexpose.window == xid) ||
            (event.type == MapNotify && event.xmap.window == xid)) {
            raw->whole = true;
        }
    });
    return std::unique_ptr<WindowImage>(new WindowImage(std::move(state)));
}

void WindowImage::present(const RgbaRows& frame) {
    State& s = *m_state;
    XImage* image = s.image.get();
    if (s.puts_pending) {
        // The segment is written only once the server has read the last puts.
        XSync(s.display, False);
        s.puts_pending = false;
    }
    const ImageRows rows{reinterpret_cast<std::uint8_t*>(image->data), std::size_t(image->bytes_per_line),
                         std::uint32_t(image->width), std::uint32_t(image->height)};
    m_put = copy_frame(frame, rows, s.order, s.clear);
    if (s.whole) {
        m_put.assign(1, PixelRect{0, 0, rows.width, rows.height});
        s.whole = false;
    }
    if (m_put.empty()) return;
    const Window xid = s.window->xid();
    for (const PixelRect& r : m_put) {
        const int x = int(r.x), y = int(r.y);
        if (s.shared) {
            XShmPutImage(s.display, xid, s.gc.get(), image, x, y, x, y, r.w, r.h, False);
        } else {
            XPutImage(s.display, xid, s.gc.get(), image, x, y, x, y, r.w, r.h);
        }
    }
    XFlush(s.display);
    s.puts_pending = s.shared;
}

}  // namespace zuvano
