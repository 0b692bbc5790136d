// A window shown from an image in the program's memory, for frames drawn by a
// software rasteriser (already in main memory, so a GPU surface would only
// add copies): each frame is copied into the image (frame_image.hpp) and only
// the blocks that changed are put into the window. With the X server's
// shared-memory extension the server reads the image in place; without it (a
// server on another machine) the changed blocks travel over the connection.
// After the window is mapped or exposed the whole image is put again. Main
// thread only, on the program's X connection.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/frame_image.hpp"
#include "result.hpp"

namespace zuvano {

class OverlayWindow;

class WindowImage {
public:
    // An image of width × height pixels for the window (its 32-bit visual).
    // Error: "visual sem suporte para imagens" when its pixels are not
    // 8-bit ARGB or RGBA, "imagem da janela não criada" when the image cannot
    // be made.
    static Result<std::unique_ptr<WindowImage>> create(std::shared_ptr<OverlayWindow> window, std::uint32_t width,
                                                       std::uint32_t height);
    ~WindowImage();
    WindowImage(const WindowImage&) = delete;
    WindowImage& operator=(const WindowImage&) = delete;

    // Copies the frame in and puts what changed into the window.
    void present(const RgbaRows& frame);

    // The server reads the image from shared memory.
    bool shared() const;

    // What the last present put: the rectangles sent to the server.
    const std::vector<PixelRect>& last_put() const { return m_put; }

private:
    struct State;
    explicit WindowImage(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
    std::vector<PixelRect> m_put;
};

}  // namespace zuvano
