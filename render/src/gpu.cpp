/*
 * Sets up the WebGPU context the renderer draws with. create_instance turns on timed waits,
 * create_xlib_surface wraps an X11 window, and Gpu::create requests an OpenGL ES adapter, logs its
 * description, refuses Null and Undefined backends, then requests a device with limits derived
 * from the adapter's and takes its queue. Each asynchronous request writes into a Reply on the
 * stack through a WaitAny-only callback, and wait_for blocks on its future, so the reply is read
 * only after the callback has had its chance to run. Each failure becomes a Result error naming
 * the stage that failed.
 */
#include "gpu.hpp"

#include <string>

#include "log.hpp"
#include "rules/device.hpp"

namespace zuvano {

namespace {
constexpr log::Logger kLog{"zuvano_render"};
}  // namespace
namespace {

// A null data pointer gives an empty string, a length of WGPU_STRLEN means the text is
// null-terminated, and any other length is copied exactly, so the text need not end in a
// terminator.
std::string text_of(WGPUStringView s) {
    if (!s.data) return {};
    if (s.length == WGPU_STRLEN) return std::string(s.data);
    return std::string(s.data, s.length);
}

// Debug text of an adapter for the info line.
std::string describe(const WGPUAdapterInfo& info) {
    // The adapter's name is read from info.device; an absent string prints as empty quotes because
    // text_of returns an empty string for it.
    std::string out = "AdapterInfo { name: \"" + text_of(info.device) + "\"";
    out += ", vendor: \"" + text_of(info.vendor) + "\"";
    out += ", architecture: \"" + text_of(info.architecture) + "\"";
    out += ", description: \"" + text_of(info.description) + "\"";
    out += ", backend: ";
    out += backend_name(info.backendType);
    out += ", device_type: ";
    // Adapter types other than these three, unknown ones included, print as "Other".
    switch (info.adapterType) {
        case WGPUAdapterType_DiscreteGPU: out += "DiscreteGpu"; break;
        case WGPUAdapterType_IntegratedGPU: out += "IntegratedGpu"; break;
        case WGPUAdapterType_CPU: out += "Cpu"; break;
        default: out += "Other"; break;
    }
    return out + " }";
}

// What an adapter or device request called back with.
template <class Status, class Raw>
struct Reply {
    // Stays false unless the callback ran, so create can tell a wait that returned without a reply
    // from a real failure status.
    bool done = false;
    Status status{};
    Raw handle = nullptr;
    std::string message;

    // One callback shape serves both the adapter and the device requests: userdata1 carries the
    // Reply and userdata2 is ignored, and the message is copied so the reply owns its text.
    static void on(Status status, Raw handle, WGPUStringView message, void* self, void*) {
        auto* r = static_cast<Reply*>(self);
        r->done = true;
        r->status = status;
        r->handle = handle;
        r->message = text_of(message);
    }
};

}  // namespace

wgpu::Instance create_instance() {
    WGPUInstanceDescriptor desc{};
    // wait_for waits with a UINT64_MAX timeout, and WaitAny accepts a non-zero timeout only on an
    // instance made with timed waits enabled.
    desc.capabilities.timedWaitAnyEnable = 1;
    return wgpu::Instance::adopt(wgpuCreateInstance(&desc));
}

Result<wgpu::Surface> create_xlib_surface(const wgpu::Instance& instance, void* display, std::uint64_t window) {
    WGPUSurfaceSourceXlibWindow source{};
    source.chain.sType = WGPUSType_SurfaceSourceXlibWindow;
    source.display = display;
    source.window = window;
    WGPUSurfaceDescriptor desc{};
    // The Xlib source reaches the surface only through this chain, and it must live until the
    // create call returns, which it does as a local.
    desc.nextInChain = &source.chain;
    desc.label = wgpu::view_of("zuvano");
    auto surface = wgpu::Surface::adopt(wgpuInstanceCreateSurface(instance.get(), &desc));
    if (!surface) return make_error("superfície não criada");
    return surface;
}

bool wait_for(WGPUInstance instance, WGPUFuture future) {
    WGPUFutureWaitInfo info{future, 0};
    // Waits on one future with no timeout; true only when the wait succeeded and this future was
    // marked completed.
    return wgpuInstanceWaitAny(instance, 1, &info, UINT64_MAX) == WGPUWaitStatus_Success && info.completed;
}

Result<Gpu> Gpu::create(wgpu::Instance instance, WGPUSurface surface) {
    if (!instance) return make_error("sem adaptador gráfico: instância inválida");

    WGPURequestAdapterOptions options{};
    options.featureLevel = WGPUFeatureLevel_Compatibility;
    options.powerPreference = WGPUPowerPreference_LowPower;
    options.forceFallbackAdapter = 0;
    options.backendType = WGPUBackendType_OpenGLES;
    // A null surface asks for any adapter, which is the headless case.
    options.compatibleSurface = surface;

    Reply<WGPURequestAdapterStatus, WGPUAdapter> reply;
    WGPURequestAdapterCallbackInfo on_adapter{};
    // With WaitAny-only mode the callback fires only inside wait_for, while reply is still alive
    // on this stack frame.
    on_adapter.mode = WGPUCallbackMode_WaitAnyOnly;
    on_adapter.callback = decltype(reply)::on;
    on_adapter.userdata1 = &reply;
    const bool waited = wait_for(instance.get(), wgpuInstanceRequestAdapter(instance.get(), &options, on_adapter));
    // Adopted before the checks so that a handle delivered with a failure status is still released
    // when create returns an error.
    auto adapter = wgpu::Adapter::adopt(reply.handle);
    if (!waited || !reply.done || reply.status != WGPURequestAdapterStatus_Success || !adapter) {
        return make_error("sem adaptador gráfico: " +
                          (reply.message.empty() ? std::string("nenhum adaptador") : reply.message));
    }

    WGPUAdapterInfo info{};
    if (wgpuAdapterGetInfo(adapter.get(), &info) != WGPUStatus_Success) {
        return make_error("sem adaptador gráfico: adaptador sem descrição");
    }
    // Everything needed from info is copied out first, because wgpuAdapterInfoFreeMembers frees
    // the strings its views point into.
    const std::string description = describe(info);
    const WGPUBackendType backend = info.backendType;
    const bool software = is_software_adapter(info.adapterType, text_of(info.device));
    wgpuAdapterInfoFreeMembers(info);
    // The Null backend accepts every call and draws nothing.
    if (backend == WGPUBackendType_Null || backend == WGPUBackendType_Undefined) {
        return make_error("sem adaptador gráfico: adaptador nulo");
    }
    kLog.info("GPU: {}", description);

    WGPULimits offered{};
    if (wgpuAdapterGetLimits(adapter.get(), &offered) != WGPUStatus_Success) {
        return make_error("sem dispositivo gráfico: limites do adaptador indisponíveis");
    }
    // The request uses limits derived from what the adapter offers.
    const WGPULimits limits = device_limits(offered);

    WGPUDeviceDescriptor desc{};
    desc.label = wgpu::view_of("zuvano");
    desc.requiredFeatureCount = 0;
    // limits is a local that stays valid through the request, because the request is waited on
    // before this function returns.
    desc.requiredLimits = &limits;
    desc.defaultQueue.label = wgpu::view_of("zuvano");

    Reply<WGPURequestDeviceStatus, WGPUDevice> dev;
    WGPURequestDeviceCallbackInfo on_device{};
    on_device.mode = WGPUCallbackMode_WaitAnyOnly;
    on_device.callback = decltype(dev)::on;
    on_device.userdata1 = &dev;
    const bool device_waited = wait_for(instance.get(), wgpuAdapterRequestDevice(adapter.get(), &desc, on_device));
    auto device = wgpu::Device::adopt(dev.handle);
    if (!device_waited || !dev.done || dev.status != WGPURequestDeviceStatus_Success || !device) {
        return make_error("sem dispositivo gráfico: " +
                          (dev.message.empty() ? std::string("pedido falhou") : dev.message));
    }
    auto queue = wgpu::Queue::adopt(wgpuDeviceGetQueue(device.get()));
    // The Gpu takes ownership of every handle; software records whether the adapter was judged a
    // software rasteriser.
    return Gpu{std::move(instance), std::move(adapter), std::move(device), std::move(queue), software};
}

}  // namespace zuvano
