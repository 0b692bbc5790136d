// A headless GPU shared by every test of a program, with helpers to catch the
// GPU layer's own errors and to build frames by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "frames.hpp"
#include "gpu.hpp"
#include "offscreen.hpp"

namespace zuvano::testing {

// Made on first use; every test after a failure to make it fails the same way.
inline std::shared_ptr<const Gpu> test_gpu() {
    static const std::shared_ptr<const Gpu> gpu = [] {
        setenv("EGL_PLATFORM", "surfaceless", 1);
        auto made = Gpu::create(create_instance(), nullptr);
        if (!made) {
            ADD_FAILURE() << made.error();
            return std::shared_ptr<const Gpu>();
        }
        return std::make_shared<const Gpu>(std::move(made).value());
    }();
    return gpu;
}

// Runs `work` inside a validation error scope; returns the error text (empty
// when the GPU layer reported nothing).
inline std::string validation_errors(const Gpu& gpu, const std::function<void()>& work) {
    wgpuDevicePushErrorScope(gpu.device.get(), WGPUErrorFilter_Validation);
    work();
    struct Reply {
        WGPUErrorType type = WGPUErrorType_Unknown;
        std::string message;
    } reply;
    WGPUPopErrorScopeCallbackInfo cb{};
    cb.mode = WGPUCallbackMode_WaitAnyOnly;
    cb.callback = [](WGPUPopErrorScopeStatus, WGPUErrorType type, WGPUStringView message, void* out, void*) {
        auto* r = static_cast<Reply*>(out);
        r->type = type;
        if (message.data) {
            r->message = message.length == WGPU_STRLEN ? std::string(message.data)
                                                         : std::string(message.data, message.length);
        }
    };
    cb.userdata1 = &reply;
    if (!wait_for(gpu.instance.get(), wgpuDevicePopErrorScope(gpu.device.get(), cb))) return "error scope lost";
    if (reply.type == WGPUErrorType_NoError) return {};
    return reply.message.empty() ? "error without a message" : reply.message;
}

struct Rgba {
    int r, g, b, a;
};

inline Rgba pixel(const Pixels& p, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* v = p.at(x, y);
    return {v[0], v[1], v[2], v[3]};
}

inline ::testing::AssertionResult near(Rgba got, Rgba want, int tolerance) {
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance && std::abs(got.a - want.a) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got (" << got.r << ", " << got.g << ", " << got.b << ", " << got.a
                                         << "), want (" << want.r << ", " << want.g << ", " << want.b << ", "
                                         << want.a << ") within " << tolerance;
}


// A renderer and a target of one size, drawn into and read back.
struct Canvas {
    Renderer renderer;
    OffscreenTarget target;

    Canvas(const std::shared_ptr<const Gpu>& g, std::uint32_t w, std::uint32_t h)
        : renderer(Renderer::create_offscreen(g, OffscreenTarget::kFormat)), target(*g, w, h) {}

    Pixels draw(const Frame& f, float scale = 1.0f, float time = 0.0f, std::optional<PixelSize> size = std::nullopt) {
        return target.render(renderer, f, scale, time, size);
    }
};

// A test with the shared GPU and a helper for frames of sprites.
class OffscreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_gpu = test_gpu();
        ASSERT_TRUE(m_gpu);
    }
    const std::shared_ptr<const Gpu>& gpu() const { return m_gpu; }

    Frame sprites(std::vector<Instance> list) {
        Frame f;
        f.instances = std::move(list);
        return f;
    }

    std::shared_ptr<const Gpu> m_gpu;
};

// Checks on read-back pictures.
inline bool all_transparent(const Pixels& p, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x)
            if (p.at(x, y)[0] || p.at(x, y)[1] || p.at(x, y)[2] || p.at(x, y)[3]) return false;
    return true;
}

inline int max_alpha(const Pixels& p) {
    int a = 0;
    for (std::size_t i = 3; i < p.rgba.size(); i += 4) a = std::max(a, int(p.rgba[i]));
    return a;
}

// The largest channel difference between p and q mirrored left to right.
inline int mirror_difference(const Pixels& p, const Pixels& q) {
    int worst = 0;
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x)
            for (int c = 0; c < 4; ++c)
                worst = std::max(worst, std::abs(int(p.at(x, y)[c]) - int(q.at(p.width - 1 - x, y)[c])));
    return worst;
}

}  // namespace zuvano::testing
