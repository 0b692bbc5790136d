/* Declarations of the part of the WebGPU C API that the renderer calls.
 *
 * The library (libwebgpu_wrapper.so from the pinned npm package) ships no
 * header, so these are written from the layouts its own debug information
 * records. A wrong member or enum value here still compiles and links and the
 * library then reads the wrong bytes. scripts/webgpu-abi/check compares this
 * file with the library; the test suite runs it (webgpu_declarations).
 *
 * Only what the renderer and its tests use is declared. Enums are plain
 * 32-bit integers, flags are 64-bit, WGPUBool is 32-bit; statuses start at 1.
 */
#ifndef ZUVANO_WEBGPU_H
#define ZUVANO_WEBGPU_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Handles ---------------------------------------------------------- */

typedef struct WGPUAdapterImpl* WGPUAdapter;
/* Each handle type points to its own incomplete struct, so passing a bind group where a buffer is
   expected fails to compile; only the library looks inside them. */
typedef struct WGPUBindGroupImpl* WGPUBindGroup;
typedef struct WGPUBindGroupLayoutImpl* WGPUBindGroupLayout;
typedef struct WGPUBufferImpl* WGPUBuffer;
typedef struct WGPUCommandBufferImpl* WGPUCommandBuffer;
typedef struct WGPUCommandEncoderImpl* WGPUCommandEncoder;
typedef struct WGPUDeviceImpl* WGPUDevice;
typedef struct WGPUInstanceImpl* WGPUInstance;
typedef struct WGPUPipelineLayoutImpl* WGPUPipelineLayout;
/* Only WGPURenderPassDescriptor names it, as occlusionQuerySet; no function declared here creates
   or releases a query set. */
typedef struct WGPUQuerySetImpl* WGPUQuerySet;
typedef struct WGPUQueueImpl* WGPUQueue;
typedef struct WGPURenderPassEncoderImpl* WGPURenderPassEncoder;
typedef struct WGPURenderPipelineImpl* WGPURenderPipeline;
typedef struct WGPUSamplerImpl* WGPUSampler;
typedef struct WGPUShaderModuleImpl* WGPUShaderModule;
typedef struct WGPUSurfaceImpl* WGPUSurface;
typedef struct WGPUTextureImpl* WGPUTexture;
typedef struct WGPUTextureViewImpl* WGPUTextureView;

/* ---- Scalars, flags and enums ----------------------------------------- */

typedef uint32_t WGPUBool;
typedef uint64_t WGPUFlags;

/* Usage, stage, write-mask and map-mode sets are all WGPUFlags, built by OR-ing the single-bit
   constants below. */
typedef WGPUFlags WGPUBufferUsage;
/* WebGPU lets MapRead combine with CopyDst and nothing else, so a buffer that receives
   wgpuCommandEncoderCopyTextureToBuffer and is then mapped has usage MapRead | CopyDst = 0x9. */
static const WGPUBufferUsage WGPUBufferUsage_MapRead = 0x0000000000000001;
static const WGPUBufferUsage WGPUBufferUsage_CopySrc = 0x0000000000000004;
/* CopyDst is what wgpuQueueWriteBuffer needs, so a uniform block written each frame has CopyDst |
   Uniform = 0x48, and a vertex buffer written the same way has CopyDst | Vertex = 0x28. */
static const WGPUBufferUsage WGPUBufferUsage_CopyDst = 0x0000000000000008;
static const WGPUBufferUsage WGPUBufferUsage_Vertex = 0x0000000000000020;
static const WGPUBufferUsage WGPUBufferUsage_Uniform = 0x0000000000000040;

typedef WGPUFlags WGPUTextureUsage;
/* wgpuQueueWriteTexture needs CopyDst on the destination, sampling through a bind group needs
   TextureBinding, and a render pass color attachment needs RenderAttachment. CopySrc is needed on
   the source of either texture copy. */
static const WGPUTextureUsage WGPUTextureUsage_CopySrc = 0x0000000000000001;
static const WGPUTextureUsage WGPUTextureUsage_CopyDst = 0x0000000000000002;
static const WGPUTextureUsage WGPUTextureUsage_TextureBinding = 0x0000000000000004;
static const WGPUTextureUsage WGPUTextureUsage_RenderAttachment = 0x0000000000000010;

typedef WGPUFlags WGPUShaderStage;
/* Visibility in a bind group layout entry: a binding read by both stages takes Vertex | Fragment =
   0x3, and a stage missing from the mask cannot see the binding. */
static const WGPUShaderStage WGPUShaderStage_Vertex = 0x0000000000000001;
static const WGPUShaderStage WGPUShaderStage_Fragment = 0x0000000000000002;

typedef WGPUFlags WGPUColorWriteMask;
/* All is the OR of the red, green, blue and alpha bits 0x1, 0x2, 0x4 and 0x8; a zero mask leaves
   the target unwritten. */
static const WGPUColorWriteMask WGPUColorWriteMask_All = 0x000000000000000F;

typedef WGPUFlags WGPUMapMode;
/* The only mode declared here; wgpuBufferMapAsync with Read requires the buffer's MapRead usage. */
static const WGPUMapMode WGPUMapMode_Read = 0x0000000000000001;

/* As a string view's length, WGPU_STRLEN means the data is NUL-terminated and its length is found
   by scanning, as view_of's one-argument form relies on. A null data pointer with this length
   stands for no string. */
#define WGPU_STRLEN SIZE_MAX
/* Passed as a size, WGPU_WHOLE_SIZE covers a buffer from the given offset to its end; e.g. a bind
   group entry or vertex buffer set at offset 256 of a 1024-byte buffer spans 768 bytes. */
#define WGPU_WHOLE_SIZE UINT64_MAX
/* Means the same for mapping, as a size_t: wgpuBufferMapAsync and wgpuBufferGetConstMappedRange
   then take the rest of the buffer from the offset. */
#define WGPU_WHOLE_MAP_SIZE SIZE_MAX
/* A color attachment's depthSlice must hold this value unless its view is of a 3D texture, so a
   zero-initialized depthSlice fails validation for the 2D views declared here. */
#define WGPU_DEPTH_SLICE_UNDEFINED UINT32_MAX
/* In a device descriptor's requiredLimits, a member left at its UNDEFINED value asks only for the
   default limit. */
#define WGPU_LIMIT_U32_UNDEFINED UINT32_MAX
#define WGPU_LIMIT_U64_UNDEFINED UINT64_MAX
/* In a texture view descriptor, these take every mip level or array layer from the base onward;
   e.g. base 0 of a one-level texture gives that one level. */
#define WGPU_MIP_LEVEL_COUNT_UNDEFINED UINT32_MAX
#define WGPU_ARRAY_LAYER_COUNT_UNDEFINED UINT32_MAX

/* sType tells the library which struct a chained pointer leads to: ShaderSourceWGSL hangs off a
   shader module descriptor's nextInChain, and SurfaceSourceXlibWindow off a surface descriptor's. */
typedef enum WGPUSType {
    WGPUSType_ShaderSourceWGSL = 0x00000002,
    WGPUSType_SurfaceSourceXlibWindow = 0x00000006,
    /* Force32 is the largest signed 32-bit value; as a member, it stops any compiler from packing
       the enum into fewer than 32 bits. */
    WGPUSType_Force32 = 0x7FFFFFFF
} WGPUSType;

typedef enum WGPUBackendType {
    /* Undefined in adapter options leaves the backend to the library, and
       WGPUAdapterInfo.backendType reports the one the adapter uses. */
    WGPUBackendType_Undefined = 0x00000000,
    WGPUBackendType_Null = 0x00000001,
    WGPUBackendType_WebGPU = 0x00000002,
    WGPUBackendType_D3D11 = 0x00000003,
    WGPUBackendType_D3D12 = 0x00000004,
    WGPUBackendType_Metal = 0x00000005,
    WGPUBackendType_Vulkan = 0x00000006,
    WGPUBackendType_OpenGL = 0x00000007,
    WGPUBackendType_OpenGLES = 0x00000008,
    WGPUBackendType_Force32 = 0x7FFFFFFF
} WGPUBackendType;

typedef enum WGPUAdapterType {
    /* Reported in WGPUAdapterInfo.adapterType; CPU marks an adapter that renders in software. */
    WGPUAdapterType_DiscreteGPU = 0x00000001,
    WGPUAdapterType_IntegratedGPU = 0x00000002,
    WGPUAdapterType_CPU = 0x00000003,
    WGPUAdapterType_Unknown = 0x00000004,
    WGPUAdapterType_Force32 = 0x7FFFFFFF
} WGPUAdapterType;

typedef enum WGPUFeatureLevel {
    /* Undefined in adapter options is taken as Core, while Compatibility asks for the reduced
       feature set of WebGPU's compatibility mode. */
    WGPUFeatureLevel_Undefined = 0x00000000,
    WGPUFeatureLevel_Compatibility = 0x00000001,
    WGPUFeatureLevel_Core = 0x00000002,
    WGPUFeatureLevel_Force32 = 0x7FFFFFFF
} WGPUFeatureLevel;

typedef enum WGPUPowerPreference {
    /* A hint only: Undefined expresses no preference, and the library may return the same adapter
       for every value. */
    WGPUPowerPreference_Undefined = 0x00000000,
    WGPUPowerPreference_LowPower = 0x00000001,
    WGPUPowerPreference_HighPerformance = 0x00000002,
    WGPUPowerPreference_Force32 = 0x7FFFFFFF
} WGPUPowerPreference;

typedef enum WGPUTextureFormat {
    /* Bytes per texel: R8Unorm 1, the RGBA8, BGRA8 and RGB10A2 formats 4, RGBA16Float 8,
       RGBA32Float and RGBA32Uint 16. The Srgb variants encode linear shader output on write and
       decode on sampling. A surface offers only the formats wgpuSurfaceGetCapabilities lists. */
    WGPUTextureFormat_Undefined = 0x00000000,
    WGPUTextureFormat_R8Unorm = 0x00000001,
    WGPUTextureFormat_RGBA8Unorm = 0x00000012,
    WGPUTextureFormat_RGBA8UnormSrgb = 0x00000013,
    WGPUTextureFormat_BGRA8Unorm = 0x00000017,
    WGPUTextureFormat_BGRA8UnormSrgb = 0x00000018,
    WGPUTextureFormat_RGB10A2Unorm = 0x0000001A,
    WGPUTextureFormat_RGBA16Float = 0x00000022,
    /* RGBA32Float is not filterable in core WebGPU, so it binds as UnfilterableFloat; RGBA32Uint
       binds as Uint. */
    WGPUTextureFormat_RGBA32Float = 0x00000023,
    WGPUTextureFormat_RGBA32Uint = 0x00000024,
    WGPUTextureFormat_Force32 = 0x7FFFFFFF
} WGPUTextureFormat;

typedef enum WGPUCompositeAlphaMode {
    /* Auto lets the library choose between Opaque and Inherit. Premultiplied expects color already
       multiplied by alpha, while Unpremultiplied has the compositor multiply it. */
    WGPUCompositeAlphaMode_Auto = 0x00000000,
    WGPUCompositeAlphaMode_Opaque = 0x00000001,
    WGPUCompositeAlphaMode_Premultiplied = 0x00000002,
    WGPUCompositeAlphaMode_Unpremultiplied = 0x00000003,
    WGPUCompositeAlphaMode_Inherit = 0x00000004,
    WGPUCompositeAlphaMode_Force32 = 0x7FFFFFFF
} WGPUCompositeAlphaMode;

typedef enum WGPUPresentMode {
    WGPUPresentMode_Undefined = 0x00000000,
    /* Fifo queues frames for display at vertical blank, and it is the one present mode WebGPU
       requires every surface to support. */
    WGPUPresentMode_Fifo = 0x00000001,
    WGPUPresentMode_Force32 = 0x7FFFFFFF
} WGPUPresentMode;

typedef enum WGPUSurfaceGetCurrentTextureStatus {
    /* Both Success values come with a texture to render into; Timeout, Outdated, Lost and Error do
       not. Outdated means the surface changed, e.g. a window resize, and the surface needs
       wgpuSurfaceConfigure again. */
    WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal = 0x00000001,
    WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal = 0x00000002,
    WGPUSurfaceGetCurrentTextureStatus_Timeout = 0x00000003,
    WGPUSurfaceGetCurrentTextureStatus_Outdated = 0x00000004,
    WGPUSurfaceGetCurrentTextureStatus_Lost = 0x00000005,
    WGPUSurfaceGetCurrentTextureStatus_Error = 0x00000006,
    WGPUSurfaceGetCurrentTextureStatus_Force32 = 0x7FFFFFFF
} WGPUSurfaceGetCurrentTextureStatus;

typedef enum WGPUCallbackMode {
    /* WaitAnyOnly runs the callback only inside a wgpuInstanceWaitAny that waits on its future, on
       that caller's thread. AllowProcessEvents also lets event processing run it, and
       AllowSpontaneous lets the library run it at any time on any thread. */
    WGPUCallbackMode_WaitAnyOnly = 0x00000001,
    WGPUCallbackMode_AllowProcessEvents = 0x00000002,
    WGPUCallbackMode_AllowSpontaneous = 0x00000003,
    WGPUCallbackMode_Force32 = 0x7FFFFFFF
} WGPUCallbackMode;

typedef enum WGPUStatus {
    /* Returned by wgpuAdapterGetInfo, wgpuAdapterGetLimits and wgpuSurfaceGetCapabilities; on
       Error, the struct passed in is not to be read. */
    WGPUStatus_Success = 0x00000001,
    WGPUStatus_Error = 0x00000002,
    WGPUStatus_Force32 = 0x7FFFFFFF
} WGPUStatus;

typedef enum WGPUWaitStatus {
    /* Returned by wgpuInstanceWaitAny: Success once at least one listed future has completed,
       TimedOut when none did within the timeout. */
    WGPUWaitStatus_Success = 0x00000001,
    WGPUWaitStatus_TimedOut = 0x00000002,
    WGPUWaitStatus_Error = 0x00000003,
    WGPUWaitStatus_Force32 = 0x7FFFFFFF
} WGPUWaitStatus;

typedef enum WGPURequestAdapterStatus {
    /* On any status other than Success, no adapter is delivered; Unavailable means none matched
       the options. */
    WGPURequestAdapterStatus_Success = 0x00000001,
    WGPURequestAdapterStatus_CallbackCancelled = 0x00000002,
    WGPURequestAdapterStatus_Unavailable = 0x00000003,
    WGPURequestAdapterStatus_Error = 0x00000004,
    WGPURequestAdapterStatus_Force32 = 0x7FFFFFFF
} WGPURequestAdapterStatus;

typedef enum WGPURequestDeviceStatus {
    WGPURequestDeviceStatus_Success = 0x00000001,
    WGPURequestDeviceStatus_CallbackCancelled = 0x00000002,
    WGPURequestDeviceStatus_Error = 0x00000003,
    WGPURequestDeviceStatus_Force32 = 0x7FFFFFFF
} WGPURequestDeviceStatus;

typedef enum WGPUMapAsyncStatus {
    /* Only Success is declared; any other status in the map callback means the mapped range must
       not be read. */
    WGPUMapAsyncStatus_Success = 0x00000001,
    WGPUMapAsyncStatus_Force32 = 0x7FFFFFFF
} WGPUMapAsyncStatus;

typedef enum WGPUQueueWorkDoneStatus {
    WGPUQueueWorkDoneStatus_Success = 0x00000001,
    WGPUQueueWorkDoneStatus_Force32 = 0x7FFFFFFF
} WGPUQueueWorkDoneStatus;

typedef enum WGPUPopErrorScopeStatus {
    /* Success here means only that a scope was popped; whether an error was caught comes in the
       callback's WGPUErrorType, which is NoError when the scope caught nothing. */
    WGPUPopErrorScopeStatus_Success = 0x00000001,
    WGPUPopErrorScopeStatus_Force32 = 0x7FFFFFFF
} WGPUPopErrorScopeStatus;

typedef enum WGPUErrorFilter {
    /* An error scope catches only errors of its filter; scopes nest, and wgpuDevicePopErrorScope
       removes the most recently pushed one. */
    WGPUErrorFilter_Validation = 0x00000001,
    WGPUErrorFilter_OutOfMemory = 0x00000002,
    WGPUErrorFilter_Internal = 0x00000003,
    WGPUErrorFilter_Force32 = 0x7FFFFFFF
} WGPUErrorFilter;

typedef enum WGPUErrorType {
    WGPUErrorType_NoError = 0x00000001,
    WGPUErrorType_Validation = 0x00000002,
    WGPUErrorType_OutOfMemory = 0x00000003,
    WGPUErrorType_Internal = 0x00000004,
    WGPUErrorType_Unknown = 0x00000005,
    WGPUErrorType_Force32 = 0x7FFFFFFF
} WGPUErrorType;

typedef enum WGPUDeviceLostReason {
    WGPUDeviceLostReason_Unknown = 0x00000001,
    WGPUDeviceLostReason_Force32 = 0x7FFFFFFF
} WGPUDeviceLostReason;

typedef enum WGPUBufferBindingType {
    /* In a bind group layout entry, exactly one of buffer, sampler, texture and storageTexture is
       used. The others are left zero, which is BindingNotUsed for each of those four types. */
    WGPUBufferBindingType_BindingNotUsed = 0x00000000,
    /* Uniform is the only buffer binding declared; it needs the Uniform buffer usage, and a
       minBindingSize of 0 leaves the size check to draw time. */
    WGPUBufferBindingType_Uniform = 0x00000002,
    WGPUBufferBindingType_Force32 = 0x7FFFFFFF
} WGPUBufferBindingType;

typedef enum WGPUSamplerBindingType {
    WGPUSamplerBindingType_BindingNotUsed = 0x00000000,
    /* A Filtering sampler may filter linearly, so it pairs only with textures whose sample type is
       Float. */
    WGPUSamplerBindingType_Filtering = 0x00000002,
    WGPUSamplerBindingType_Force32 = 0x7FFFFFFF
} WGPUSamplerBindingType;

typedef enum WGPUTextureSampleType {
    /* The sample type must fit the texture's format: Float for filterable formats such as
       RGBA8Unorm or RGBA16Float, UnfilterableFloat for RGBA32Float, and Uint for RGBA32Uint. */
    WGPUTextureSampleType_BindingNotUsed = 0x00000000,
    WGPUTextureSampleType_Float = 0x00000002,
    WGPUTextureSampleType_UnfilterableFloat = 0x00000003,
    WGPUTextureSampleType_Uint = 0x00000006,
    WGPUTextureSampleType_Force32 = 0x7FFFFFFF
} WGPUTextureSampleType;

typedef enum WGPUStorageTextureAccess {
    WGPUStorageTextureAccess_BindingNotUsed = 0x00000000,
    WGPUStorageTextureAccess_Force32 = 0x7FFFFFFF
} WGPUStorageTextureAccess;

typedef enum WGPUTextureDimension {
    WGPUTextureDimension_Undefined = 0x00000000,
    /* Only 2D is declared; a 2D texture's depthOrArrayLayers counts its layers, which is 1 for a
       plain image. */
    WGPUTextureDimension_2D = 0x00000002,
    WGPUTextureDimension_Force32 = 0x7FFFFFFF
} WGPUTextureDimension;

typedef enum WGPUTextureViewDimension {
    WGPUTextureViewDimension_Undefined = 0x00000000,
    WGPUTextureViewDimension_2D = 0x00000002,
    WGPUTextureViewDimension_Force32 = 0x7FFFFFFF
} WGPUTextureViewDimension;

typedef enum WGPUTextureAspect {
    WGPUTextureAspect_Undefined = 0x00000000,
    /* All selects every aspect, and a color format has only one. Undefined in a view descriptor is
       taken as All. */
    WGPUTextureAspect_All = 0x00000001,
    WGPUTextureAspect_Force32 = 0x7FFFFFFF
} WGPUTextureAspect;

typedef enum WGPUAddressMode {
    WGPUAddressMode_Undefined = 0x00000000,
    /* ClampToEdge repeats the edge texel for coordinates outside 0 to 1 in that direction. */
    WGPUAddressMode_ClampToEdge = 0x00000001,
    WGPUAddressMode_Force32 = 0x7FFFFFFF
} WGPUAddressMode;

typedef enum WGPUFilterMode {
    /* Nearest takes the closest texel, and Linear blends the texels around the sample point; with
       a single mip level, the mipmap filter changes nothing. */
    WGPUFilterMode_Undefined = 0x00000000,
    WGPUFilterMode_Nearest = 0x00000001,
    WGPUFilterMode_Linear = 0x00000002,
    WGPUFilterMode_Force32 = 0x7FFFFFFF
} WGPUFilterMode;

typedef enum WGPUMipmapFilterMode {
    WGPUMipmapFilterMode_Undefined = 0x00000000,
    WGPUMipmapFilterMode_Nearest = 0x00000001,
    WGPUMipmapFilterMode_Linear = 0x00000002,
    WGPUMipmapFilterMode_Force32 = 0x7FFFFFFF
} WGPUMipmapFilterMode;

typedef enum WGPUCompareFunction {
    /* Only Undefined is declared, so every sampler built from these declarations is a plain
       sampler, not a comparison sampler. */
    WGPUCompareFunction_Undefined = 0x00000000,
    WGPUCompareFunction_Force32 = 0x7FFFFFFF
} WGPUCompareFunction;

typedef enum WGPUBlendFactor {
    /* Blending computes src × srcFactor + dst × dstFactor with Add. One with OneMinusSrcAlpha is
       premultiplied-alpha over: e.g. a source alpha of 0.25 keeps 0.75 of the destination. */
    WGPUBlendFactor_Zero = 0x00000001,
    WGPUBlendFactor_One = 0x00000002,
    WGPUBlendFactor_OneMinusSrcAlpha = 0x00000006,
    WGPUBlendFactor_Force32 = 0x7FFFFFFF
} WGPUBlendFactor;

typedef enum WGPUBlendOperation {
    WGPUBlendOperation_Add = 0x00000001,
    WGPUBlendOperation_Force32 = 0x7FFFFFFF
} WGPUBlendOperation;

typedef enum WGPUVertexFormat {
    /* Sizes in bytes: Float32 and Uint32 4, Float32x2 8, Float32x4 and Uint32x4 16. One Float32x4
       at offset 0 fills a 16-byte stride such as kTileStride. */
    WGPUVertexFormat_Float32 = 0x0000001C,
    WGPUVertexFormat_Float32x2 = 0x0000001D,
    WGPUVertexFormat_Float32x4 = 0x0000001F,
    WGPUVertexFormat_Uint32 = 0x00000020,
    WGPUVertexFormat_Uint32x4 = 0x00000023,
    WGPUVertexFormat_Force32 = 0x7FFFFFFF
} WGPUVertexFormat;

typedef enum WGPUVertexStepMode {
    /* Vertex advances the buffer once per vertex and Instance once per instance, so every vertex
       of one instance reads the same record. */
    WGPUVertexStepMode_Undefined = 0x00000000,
    WGPUVertexStepMode_Vertex = 0x00000001,
    WGPUVertexStepMode_Instance = 0x00000002,
    WGPUVertexStepMode_Force32 = 0x7FFFFFFF
} WGPUVertexStepMode;

typedef enum WGPUPrimitiveTopology {
    /* In a TriangleStrip, each vertex after the second closes a triangle with the two before it:
       vertices 0 to 3 give triangles 0,1,2 and 1,2,3, and a draw of 3 vertices from vertex 1 gives
       only the second. */
    WGPUPrimitiveTopology_TriangleList = 0x00000004,
    WGPUPrimitiveTopology_TriangleStrip = 0x00000005,
    WGPUPrimitiveTopology_Force32 = 0x7FFFFFFF
} WGPUPrimitiveTopology;

typedef enum WGPUIndexFormat {
    /* Undefined is allowed for strips drawn without an index buffer, and no indexed draw is
       declared here. */
    WGPUIndexFormat_Undefined = 0x00000000,
    WGPUIndexFormat_Force32 = 0x7FFFFFFF
} WGPUIndexFormat;

typedef enum WGPUFrontFace {
    /* Undefined is taken as CCW. With CullMode None, a triangle's winding never stops it from
       being drawn. */
    WGPUFrontFace_Undefined = 0x00000000,
    WGPUFrontFace_CCW = 0x00000001,
    WGPUFrontFace_CW = 0x00000002,
    WGPUFrontFace_Force32 = 0x7FFFFFFF
} WGPUFrontFace;

typedef enum WGPUCullMode {
    WGPUCullMode_Undefined = 0x00000000,
    WGPUCullMode_None = 0x00000001,
    WGPUCullMode_Force32 = 0x7FFFFFFF
} WGPUCullMode;

typedef enum WGPULoadOp {
    /* Clear fills the attachment with clearValue when the pass begins, and Load keeps what earlier
       passes left. A color attachment must name one of the two, so Undefined fails there. */
    WGPULoadOp_Undefined = 0x00000000,
    WGPULoadOp_Load = 0x00000001,
    WGPULoadOp_Clear = 0x00000002,
    WGPULoadOp_Force32 = 0x7FFFFFFF
} WGPULoadOp;

typedef enum WGPUStoreOp {
    /* Store keeps the pass's output; Undefined is not allowed for a color attachment. */
    WGPUStoreOp_Undefined = 0x00000000,
    WGPUStoreOp_Store = 0x00000001,
    WGPUStoreOp_Force32 = 0x7FFFFFFF
} WGPUStoreOp;

/* ---- Structs ---------------------------------------------------------- */

typedef struct WGPUStringView {
    /* The data need not be NUL-terminated unless length is WGPU_STRLEN. A view points into someone
       else's storage: messages handed to callbacks are valid only during the callback. */
    char const* data;
    size_t length;
} WGPUStringView;

typedef struct WGPUChainedStruct {
    /* Chains are singly linked: each extension struct begins with this header, so its address can
       go in a nextInChain pointer, and a null next ends the list. */
    struct WGPUChainedStruct* next;
    WGPUSType sType;
} WGPUChainedStruct;

typedef struct WGPUFuture {
    /* An id naming one pending operation; the request, map, work-done and error-scope calls return
       one to wait on with wgpuInstanceWaitAny. */
    uint64_t id;
} WGPUFuture;

typedef struct WGPUFutureWaitInfo {
    WGPUFuture future;
    /* Set by wgpuInstanceWaitAny to nonzero once this future has completed and its callback has
       run. */
    WGPUBool completed;
} WGPUFutureWaitInfo;

typedef struct WGPUInstanceCapabilities {
    WGPUChainedStruct* nextInChain;
    /* A nonzero timeout in wgpuInstanceWaitAny needs timedWaitAnyEnable set when the instance is
       created, and such a wait takes at most timedWaitAnyMaxCount futures. */
    WGPUBool timedWaitAnyEnable;
    size_t timedWaitAnyMaxCount;
} WGPUInstanceCapabilities;

typedef struct WGPUInstanceDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUInstanceCapabilities capabilities;
} WGPUInstanceDescriptor;

typedef struct WGPUSurfaceSourceXlibWindow {
    /* chain.sType must be WGPUSType_SurfaceSourceXlibWindow; display is the X11 Display pointer,
       and window is the X11 window id held in 64 bits. */
    WGPUChainedStruct chain;
    void* display;
    uint64_t window;
} WGPUSurfaceSourceXlibWindow;

typedef struct WGPUSurfaceDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
} WGPUSurfaceDescriptor;

typedef struct WGPURequestAdapterOptions {
    WGPUChainedStruct* nextInChain;
    /* When compatibleSurface is set, it asks for an adapter that can present to that surface;
       forceFallbackAdapter asks for a software adapter and may leave none available. */
    WGPUFeatureLevel featureLevel;
    WGPUPowerPreference powerPreference;
    WGPUBool forceFallbackAdapter;
    WGPUBackendType backendType;
    WGPUSurface compatibleSurface;
} WGPURequestAdapterOptions;

typedef void (*WGPURequestAdapterCallback)(WGPURequestAdapterStatus status, WGPUAdapter adapter,
                                           WGPUStringView message, void* userdata1, void* userdata2);
/* The library passes userdata1 and userdata2 back untouched as the callback's last two arguments;
   the adapter the callback receives comes with a reference the receiver owns. */
typedef struct WGPURequestAdapterCallbackInfo {
    WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPURequestAdapterCallback callback;
    void* userdata1;
    void* userdata2;
} WGPURequestAdapterCallbackInfo;

typedef void (*WGPURequestDeviceCallback)(WGPURequestDeviceStatus status, WGPUDevice device,
                                          WGPUStringView message, void* userdata1, void* userdata2);
typedef struct WGPURequestDeviceCallbackInfo {
    WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPURequestDeviceCallback callback;
    void* userdata1;
    void* userdata2;
} WGPURequestDeviceCallbackInfo;

/* The map callback only reports the outcome; the bytes are read afterwards through
   wgpuBufferGetConstMappedRange. */
typedef void (*WGPUBufferMapCallback)(WGPUMapAsyncStatus status, WGPUStringView message, void* userdata1,
                                      void* userdata2);
typedef struct WGPUBufferMapCallbackInfo {
    WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPUBufferMapCallback callback;
    void* userdata1;
    void* userdata2;
} WGPUBufferMapCallbackInfo;

/* The callback runs once all work submitted before the call has finished on the GPU. */
typedef void (*WGPUQueueWorkDoneCallback)(WGPUQueueWorkDoneStatus status, WGPUStringView message, void* userdata1,
                                          void* userdata2);
typedef struct WGPUQueueWorkDoneCallbackInfo {
    WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPUQueueWorkDoneCallback callback;
    void* userdata1;
    void* userdata2;
} WGPUQueueWorkDoneCallbackInfo;

typedef void (*WGPUPopErrorScopeCallback)(WGPUPopErrorScopeStatus status, WGPUErrorType type,
                                          WGPUStringView message, void* userdata1, void* userdata2);
typedef struct WGPUPopErrorScopeCallbackInfo {
    WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPUPopErrorScopeCallback callback;
    void* userdata1;
    void* userdata2;
} WGPUPopErrorScopeCallbackInfo;

/* Receives a pointer to the device handle rather than a reference of its own. */
typedef void (*WGPUDeviceLostCallback)(WGPUDevice const* device, WGPUDeviceLostReason reason,
                                       WGPUStringView message, void* userdata1, void* userdata2);
typedef struct WGPUDeviceLostCallbackInfo {
    WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPUDeviceLostCallback callback;
    void* userdata1;
    void* userdata2;
} WGPUDeviceLostCallbackInfo;

/* Receives errors that no pushed error scope catches. */
typedef void (*WGPUUncapturedErrorCallback)(WGPUDevice const* device, WGPUErrorType type, WGPUStringView message,
                                            void* userdata1, void* userdata2);
typedef struct WGPUUncapturedErrorCallbackInfo {
    WGPUChainedStruct* nextInChain;
    WGPUUncapturedErrorCallback callback;
    void* userdata1;
    void* userdata2;
} WGPUUncapturedErrorCallbackInfo;

/* Each string view points into memory the library owns; wgpuAdapterInfoFreeMembers releases it,
   and the views must not be read afterwards. */
typedef struct WGPUAdapterInfo {
    WGPUChainedStruct* nextInChain;
    WGPUStringView vendor;
    WGPUStringView architecture;
    WGPUStringView device;
    WGPUStringView description;
    WGPUBackendType backendType;
    WGPUAdapterType adapterType;
    uint32_t vendorID;
    uint32_t deviceID;
    uint32_t subgroupMinSize;
    uint32_t subgroupMaxSize;
} WGPUAdapterInfo;

/* wgpuAdapterGetLimits fills this with what the adapter supports. As a request, e.g.
   maxTextureDimension2D = 8192, the device gets at least that or fails to be created. */
typedef struct WGPULimits {
    WGPUChainedStruct* nextInChain;
    uint32_t maxTextureDimension1D;
    uint32_t maxTextureDimension2D;
    uint32_t maxTextureDimension3D;
    uint32_t maxTextureArrayLayers;
    uint32_t maxBindGroups;
    uint32_t maxBindGroupsPlusVertexBuffers;
    uint32_t maxBindingsPerBindGroup;
    uint32_t maxDynamicUniformBuffersPerPipelineLayout;
    uint32_t maxDynamicStorageBuffersPerPipelineLayout;
    uint32_t maxSampledTexturesPerShaderStage;
    uint32_t maxSamplersPerShaderStage;
    uint32_t maxStorageBuffersPerShaderStage;
    uint32_t maxStorageTexturesPerShaderStage;
    uint32_t maxUniformBuffersPerShaderStage;
    uint64_t maxUniformBufferBindingSize;
    uint64_t maxStorageBufferBindingSize;
    /* Dynamic uniform buffer offsets must be multiples of this value; WebGPU's default is 256. */
    uint32_t minUniformBufferOffsetAlignment;
    uint32_t minStorageBufferOffsetAlignment;
    uint32_t maxVertexBuffers;
    uint64_t maxBufferSize;
    uint32_t maxVertexAttributes;
    uint32_t maxVertexBufferArrayStride;
    uint32_t maxInterStageShaderVariables;
    uint32_t maxColorAttachments;
    uint32_t maxColorAttachmentBytesPerSample;
    uint32_t maxComputeWorkgroupStorageSize;
    uint32_t maxComputeInvocationsPerWorkgroup;
    uint32_t maxComputeWorkgroupSizeX;
    uint32_t maxComputeWorkgroupSizeY;
    uint32_t maxComputeWorkgroupSizeZ;
    uint32_t maxComputeWorkgroupsPerDimension;
    uint32_t maxImmediateSize;
} WGPULimits;

typedef struct WGPUQueueDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
} WGPUQueueDescriptor;

typedef struct WGPUDeviceDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    /* requiredFeatures is read as an array of requiredFeatureCount 32-bit feature values; with a
       count of 0, it may be null. */
    size_t requiredFeatureCount;
    uint32_t const* requiredFeatures;
    WGPULimits const* requiredLimits;
    /* The queue, device-lost and uncaptured-error infos sit inside the descriptor by value;
       wgpuDeviceGetQueue returns that default queue. */
    WGPUQueueDescriptor defaultQueue;
    WGPUDeviceLostCallbackInfo deviceLostCallbackInfo;
    WGPUUncapturedErrorCallbackInfo uncapturedErrorCallbackInfo;
} WGPUDeviceDescriptor;

typedef struct WGPUSurfaceCapabilities {
    WGPUChainedStruct* nextInChain;
    WGPUTextureUsage usages;
    /* formats, presentModes and alphaModes are arrays the library allocates.
       wgpuSurfaceCapabilitiesFreeMembers releases them, so any value needed later is copied out
       first. */
    size_t formatCount;
    WGPUTextureFormat const* formats;
    size_t presentModeCount;
    WGPUPresentMode const* presentModes;
    size_t alphaModeCount;
    WGPUCompositeAlphaMode const* alphaModes;
} WGPUSurfaceCapabilities;

typedef struct WGPUSurfaceConfiguration {
    WGPUChainedStruct* nextInChain;
    WGPUDevice device;
    /* format must be one the capabilities listed, and width and height are the surface size in
       pixels; a resized window is followed by configuring again with the new size. */
    WGPUTextureFormat format;
    WGPUTextureUsage usage;
    uint32_t width;
    uint32_t height;
    size_t viewFormatCount;
    WGPUTextureFormat const* viewFormats;
    WGPUCompositeAlphaMode alphaMode;
    WGPUPresentMode presentMode;
} WGPUSurfaceConfiguration;

typedef struct WGPUSurfaceTexture {
    WGPUChainedStruct* nextInChain;
    /* texture is a new reference to this frame's image; it stays the target until
       wgpuSurfacePresent and is released by its receiver. */
    WGPUTexture texture;
    WGPUSurfaceGetCurrentTextureStatus status;
} WGPUSurfaceTexture;

typedef struct WGPUBufferDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    WGPUBufferUsage usage;
    /* size is in bytes. wgpuQueueWriteBuffer needs its offset and size to be multiples of 4, and
       mappedAtCreation needs the size itself to be a multiple of 4. */
    uint64_t size;
    WGPUBool mappedAtCreation;
} WGPUBufferDescriptor;

typedef struct WGPUExtent3D {
    uint32_t width;
    uint32_t height;
    uint32_t depthOrArrayLayers;
} WGPUExtent3D;

typedef struct WGPUOrigin3D {
    uint32_t x;
    uint32_t y;
    uint32_t z;
} WGPUOrigin3D;

typedef struct WGPUTextureDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    WGPUTextureUsage usage;
    WGPUTextureDimension dimension;
    WGPUExtent3D size;
    WGPUTextureFormat format;
    /* WebGPU requires mipLevelCount of at least 1 and sampleCount of 1 or 4, so a zero in either
       fails creation; a plain 2D image takes 1 and 1. */
    uint32_t mipLevelCount;
    uint32_t sampleCount;
    size_t viewFormatCount;
    WGPUTextureFormat const* viewFormats;
} WGPUTextureDescriptor;

typedef struct WGPUTextureViewDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    WGPUTextureFormat format;
    WGPUTextureViewDimension dimension;
    uint32_t baseMipLevel;
    uint32_t mipLevelCount;
    uint32_t baseArrayLayer;
    uint32_t arrayLayerCount;
    WGPUTextureAspect aspect;
    /* A usage of 0 in a view descriptor means the texture's own usage. */
    WGPUTextureUsage usage;
} WGPUTextureViewDescriptor;

typedef struct WGPUSamplerDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    WGPUAddressMode addressModeU;
    WGPUAddressMode addressModeV;
    WGPUAddressMode addressModeW;
    WGPUFilterMode magFilter;
    WGPUFilterMode minFilter;
    WGPUMipmapFilterMode mipmapFilter;
    float lodMinClamp;
    /* lodMaxClamp must be at least lodMinClamp, and WebGPU requires a maxAnisotropy of at least 1,
       so a zero-filled descriptor fails on the latter. */
    float lodMaxClamp;
    WGPUCompareFunction compare;
    uint16_t maxAnisotropy;
} WGPUSamplerDescriptor;

typedef struct WGPUBufferBindingLayout {
    WGPUChainedStruct* nextInChain;
    WGPUBufferBindingType type;
    WGPUBool hasDynamicOffset;
    uint64_t minBindingSize;
} WGPUBufferBindingLayout;

typedef struct WGPUSamplerBindingLayout {
    WGPUChainedStruct* nextInChain;
    WGPUSamplerBindingType type;
} WGPUSamplerBindingLayout;

typedef struct WGPUTextureBindingLayout {
    WGPUChainedStruct* nextInChain;
    WGPUTextureSampleType sampleType;
    WGPUTextureViewDimension viewDimension;
    WGPUBool multisampled;
} WGPUTextureBindingLayout;

typedef struct WGPUStorageTextureBindingLayout {
    WGPUChainedStruct* nextInChain;
    WGPUStorageTextureAccess access;
    WGPUTextureFormat format;
    WGPUTextureViewDimension viewDimension;
} WGPUStorageTextureBindingLayout;

typedef struct WGPUBindGroupLayoutEntry {
    WGPUChainedStruct* nextInChain;
    uint32_t binding;
    WGPUShaderStage visibility;
    /* A bindingArraySize of 0 declares a single binding, not an array. */
    uint32_t bindingArraySize;
    WGPUBufferBindingLayout buffer;
    WGPUSamplerBindingLayout sampler;
    WGPUTextureBindingLayout texture;
    WGPUStorageTextureBindingLayout storageTexture;
} WGPUBindGroupLayoutEntry;

typedef struct WGPUBindGroupLayoutDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    size_t entryCount;
    WGPUBindGroupLayoutEntry const* entries;
} WGPUBindGroupLayoutDescriptor;

typedef struct WGPUBindGroupEntry {
    WGPUChainedStruct* nextInChain;
    /* binding matches a @binding number in the shader and an entry of the layout. Only the member
       that entry's type asks for is set: buffer with offset and size, or sampler, or textureView. */
    uint32_t binding;
    WGPUBuffer buffer;
    uint64_t offset;
    uint64_t size;
    WGPUSampler sampler;
    WGPUTextureView textureView;
} WGPUBindGroupEntry;

typedef struct WGPUBindGroupDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    /* The layout fixes what the group may hold; a group fits a pipeline only if that pipeline's
       layout has this layout at the group index it is set at. */
    WGPUBindGroupLayout layout;
    size_t entryCount;
    WGPUBindGroupEntry const* entries;
} WGPUBindGroupDescriptor;

typedef struct WGPUPipelineLayoutDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    size_t bindGroupLayoutCount;
    /* Index i of bindGroupLayouts is @group(i) in the shaders; immediateSize is 0 when no
       immediate data is used. */
    WGPUBindGroupLayout const* bindGroupLayouts;
    uint32_t immediateSize;
} WGPUPipelineLayoutDescriptor;

typedef struct WGPUShaderSourceWGSL {
    WGPUChainedStruct chain;
    /* code is the whole WGSL module text, e.g. shader_text's prelude, a line feed and the piece;
       the string only needs to live through wgpuDeviceCreateShaderModule. */
    WGPUStringView code;
} WGPUShaderSourceWGSL;

typedef struct WGPUShaderModuleDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
} WGPUShaderModuleDescriptor;

typedef struct WGPUConstantEntry {
    WGPUChainedStruct* nextInChain;
    WGPUStringView key;
    double value;
} WGPUConstantEntry;

typedef struct WGPUVertexAttribute {
    WGPUChainedStruct* nextInChain;
    WGPUVertexFormat format;
    /* offset is in bytes from the start of each record, and offset plus the format's size must fit
       inside arrayStride. shaderLocation is the vertex input's @location. */
    uint64_t offset;
    uint32_t shaderLocation;
} WGPUVertexAttribute;

typedef struct WGPUVertexBufferLayout {
    WGPUChainedStruct* nextInChain;
    WGPUVertexStepMode stepMode;
    /* The distance in bytes between records; with Instance step mode and stride kInstanceStride,
       instance i is read at i × kInstanceStride. */
    uint64_t arrayStride;
    size_t attributeCount;
    WGPUVertexAttribute const* attributes;
} WGPUVertexBufferLayout;

typedef struct WGPUVertexState {
    WGPUChainedStruct* nextInChain;
    WGPUShaderModule module;
    /* Names the @vertex function in the module; a null view picks the module's vertex entry point
       when it has exactly one. */
    WGPUStringView entryPoint;
    size_t constantCount;
    WGPUConstantEntry const* constants;
    size_t bufferCount;
    WGPUVertexBufferLayout const* buffers;
} WGPUVertexState;

typedef struct WGPUPrimitiveState {
    WGPUChainedStruct* nextInChain;
    WGPUPrimitiveTopology topology;
    WGPUIndexFormat stripIndexFormat;
    WGPUFrontFace frontFace;
    WGPUCullMode cullMode;
    WGPUBool unclippedDepth;
} WGPUPrimitiveState;

typedef struct WGPUMultisampleState {
    WGPUChainedStruct* nextInChain;
    uint32_t count;
    /* A count of 1 means no multisampling. mask is a per-sample bit mask, so 0xFFFFFFFF keeps
       every sample and 0 discards every fragment. */
    uint32_t mask;
    WGPUBool alphaToCoverageEnabled;
} WGPUMultisampleState;

typedef struct WGPUBlendComponent {
    WGPUBlendOperation operation;
    WGPUBlendFactor srcFactor;
    WGPUBlendFactor dstFactor;
} WGPUBlendComponent;

typedef struct WGPUBlendState {
    WGPUBlendComponent color;
    WGPUBlendComponent alpha;
} WGPUBlendState;

typedef struct WGPUColorTargetState {
    WGPUChainedStruct* nextInChain;
    WGPUTextureFormat format;
    /* A null blend overwrites the target with the fragment's output; when set, the target is
       blended as its factors say. */
    WGPUBlendState const* blend;
    WGPUColorWriteMask writeMask;
} WGPUColorTargetState;

typedef struct WGPUFragmentState {
    WGPUChainedStruct* nextInChain;
    WGPUShaderModule module;
    WGPUStringView entryPoint;
    size_t constantCount;
    WGPUConstantEntry const* constants;
    size_t targetCount;
    WGPUColorTargetState const* targets;
} WGPUFragmentState;

typedef struct WGPUDepthStencilState WGPUDepthStencilState;

typedef struct WGPURenderPipelineDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    /* A null layout makes the library derive one from the shaders. */
    WGPUPipelineLayout layout;
    WGPUVertexState vertex;
    WGPUPrimitiveState primitive;
    /* Null means no depth or stencil test, and the pass then needs no depth attachment. */
    WGPUDepthStencilState const* depthStencil;
    WGPUMultisampleState multisample;
    /* With no fragment stage, nothing is written to the color targets. */
    WGPUFragmentState const* fragment;
} WGPURenderPipelineDescriptor;

typedef struct WGPUColor {
    double r;
    double g;
    double b;
    double a;
} WGPUColor;

typedef struct WGPURenderPassColorAttachment {
    WGPUChainedStruct* nextInChain;
    WGPUTextureView view;
    uint32_t depthSlice;
    /* Stays null unless the view is multisampled. */
    WGPUTextureView resolveTarget;
    WGPULoadOp loadOp;
    WGPUStoreOp storeOp;
    /* clearValue is used only when loadOp is Clear, as doubles converted to the attachment's
       format, e.g. 0, 0, 0, 0 for transparent black. */
    WGPUColor clearValue;
} WGPURenderPassColorAttachment;

typedef struct WGPURenderPassDepthStencilAttachment WGPURenderPassDepthStencilAttachment;
typedef struct WGPUPassTimestampWrites WGPUPassTimestampWrites;

typedef struct WGPURenderPassDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    size_t colorAttachmentCount;
    WGPURenderPassColorAttachment const* colorAttachments;
    WGPURenderPassDepthStencilAttachment const* depthStencilAttachment;
    /* Null when no occlusion queries run; timestampWrites is likewise null when nothing is timed. */
    WGPUQuerySet occlusionQuerySet;
    WGPUPassTimestampWrites const* timestampWrites;
} WGPURenderPassDescriptor;

typedef struct WGPUCommandEncoderDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
} WGPUCommandEncoderDescriptor;

typedef struct WGPUCommandBufferDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
} WGPUCommandBufferDescriptor;

typedef struct WGPUTexelCopyBufferLayout {
    uint64_t offset;
    /* bytesPerRow is the distance between rows in the buffer. A texture-to-buffer copy needs a
       multiple of 256, e.g. a 100-pixel RGBA8Unorm row of 400 bytes is padded to 512, while
       wgpuQueueWriteTexture needs no such padding. */
    uint32_t bytesPerRow;
    /* rowsPerImage matters only for copies of more than one layer. */
    uint32_t rowsPerImage;
} WGPUTexelCopyBufferLayout;

typedef struct WGPUTexelCopyBufferInfo {
    WGPUTexelCopyBufferLayout layout;
    WGPUBuffer buffer;
} WGPUTexelCopyBufferInfo;

typedef struct WGPUTexelCopyTextureInfo {
    WGPUTexture texture;
    uint32_t mipLevel;
    /* origin is the texel where the copy begins, {0, 0, 0} for a whole texture. */
    WGPUOrigin3D origin;
    WGPUTextureAspect aspect;
} WGPUTexelCopyTextureInfo;

/* ---- Functions -------------------------------------------------------- */

WGPUInstance wgpuCreateInstance(WGPUInstanceDescriptor const* descriptor);
/* The adapter arrives through the callback, not the return value; with WaitAnyOnly, the returned
   future is waited on with wgpuInstanceWaitAny. */
WGPUFuture wgpuInstanceRequestAdapter(WGPUInstance instance, WGPURequestAdapterOptions const* options,
                                      WGPURequestAdapterCallbackInfo callbackInfo);
/* A timeout of 0 only checks and returns at once; each future's completed flag tells which ones
   finished. */
WGPUWaitStatus wgpuInstanceWaitAny(WGPUInstance instance, size_t futureCount, WGPUFutureWaitInfo* futures,
                                   uint64_t timeoutNS);
WGPUSurface wgpuInstanceCreateSurface(WGPUInstance instance, WGPUSurfaceDescriptor const* descriptor);
void wgpuInstanceRelease(WGPUInstance instance);

/* Works like the adapter request: the device arrives through the callback in callbackInfo. */
WGPUFuture wgpuAdapterRequestDevice(WGPUAdapter adapter, WGPUDeviceDescriptor const* descriptor,
                                    WGPURequestDeviceCallbackInfo callbackInfo);
WGPUStatus wgpuAdapterGetInfo(WGPUAdapter adapter, WGPUAdapterInfo* info);
void wgpuAdapterInfoFreeMembers(WGPUAdapterInfo value);
WGPUStatus wgpuAdapterGetLimits(WGPUAdapter adapter, WGPULimits* limits);
void wgpuAdapterRelease(WGPUAdapter adapter);

/* Returns a new reference to the device's queue, which needs its own release. */
WGPUQueue wgpuDeviceGetQueue(WGPUDevice device);
WGPUBuffer wgpuDeviceCreateBuffer(WGPUDevice device, WGPUBufferDescriptor const* descriptor);
WGPUTexture wgpuDeviceCreateTexture(WGPUDevice device, WGPUTextureDescriptor const* descriptor);
WGPUSampler wgpuDeviceCreateSampler(WGPUDevice device, WGPUSamplerDescriptor const* descriptor);
WGPUBindGroupLayout wgpuDeviceCreateBindGroupLayout(WGPUDevice device,
                                                    WGPUBindGroupLayoutDescriptor const* descriptor);
WGPUPipelineLayout wgpuDeviceCreatePipelineLayout(WGPUDevice device, WGPUPipelineLayoutDescriptor const* descriptor);
WGPUBindGroup wgpuDeviceCreateBindGroup(WGPUDevice device, WGPUBindGroupDescriptor const* descriptor);
WGPUShaderModule wgpuDeviceCreateShaderModule(WGPUDevice device, WGPUShaderModuleDescriptor const* descriptor);
WGPURenderPipeline wgpuDeviceCreateRenderPipeline(WGPUDevice device, WGPURenderPipelineDescriptor const* descriptor);
WGPUCommandEncoder wgpuDeviceCreateCommandEncoder(WGPUDevice device, WGPUCommandEncoderDescriptor const* descriptor);
/* Pushes and pops come in pairs, last pushed first popped; the type of any error caught between
   them arrives in the pop's callback. */
void wgpuDevicePushErrorScope(WGPUDevice device, WGPUErrorFilter filter);
WGPUFuture wgpuDevicePopErrorScope(WGPUDevice device, WGPUPopErrorScopeCallbackInfo callbackInfo);
void wgpuDeviceRelease(WGPUDevice device);

WGPUStatus wgpuSurfaceGetCapabilities(WGPUSurface surface, WGPUAdapter adapter, WGPUSurfaceCapabilities* capabilities);
void wgpuSurfaceCapabilitiesFreeMembers(WGPUSurfaceCapabilities value);
/* Configuring replaces any earlier configuration, so after a resize it is called again before the
   next wgpuSurfaceGetCurrentTexture. */
void wgpuSurfaceConfigure(WGPUSurface surface, WGPUSurfaceConfiguration const* config);
/* Fills the caller's struct; the status is checked before the texture is used. */
void wgpuSurfaceGetCurrentTexture(WGPUSurface surface, WGPUSurfaceTexture* surfaceTexture);
/* Returns nothing in this build: it does not leave a status to read. */
void wgpuSurfacePresent(WGPUSurface surface);
void wgpuSurfaceRelease(WGPUSurface surface);

/* A null descriptor views the whole texture in its own format. */
WGPUTextureView wgpuTextureCreateView(WGPUTexture texture, WGPUTextureViewDescriptor const* descriptor);
/* Returns the size the texture was created with, e.g. the configured width and height for a
   surface texture. */
uint32_t wgpuTextureGetWidth(WGPUTexture texture);
uint32_t wgpuTextureGetHeight(WGPUTexture texture);
void wgpuTextureRelease(WGPUTexture texture);
void wgpuTextureViewRelease(WGPUTextureView textureView);

/* The bytes are copied before the call returns, so data may be reused at once; offset and size
   must be multiples of 4. */
void wgpuQueueWriteBuffer(WGPUQueue queue, WGPUBuffer buffer, uint64_t bufferOffset, void const* data, size_t size);
/* dataLayout describes data, not the texture, and its bytesPerRow needs no 256 alignment; e.g. a
   one-byte-per-texel grid 37 columns wide writes with bytesPerRow 37. */
void wgpuQueueWriteTexture(WGPUQueue queue, WGPUTexelCopyTextureInfo const* destination, void const* data,
                           size_t dataSize, WGPUTexelCopyBufferLayout const* dataLayout,
                           WGPUExtent3D const* writeSize);
/* Submission consumes command buffers, so none can be submitted twice; their handles are still
   released afterwards. */
void wgpuQueueSubmit(WGPUQueue queue, size_t commandCount, WGPUCommandBuffer const* commands);
WGPUFuture wgpuQueueOnSubmittedWorkDone(WGPUQueue queue, WGPUQueueWorkDoneCallbackInfo callbackInfo);
void wgpuQueueRelease(WGPUQueue queue);

/* Each pass must be ended with wgpuRenderPassEncoderEnd before the encoder records anything else
   or is finished. */
WGPURenderPassEncoder wgpuCommandEncoderBeginRenderPass(WGPUCommandEncoder commandEncoder,
                                                        WGPURenderPassDescriptor const* descriptor);
/* Needs CopySrc on the texture, CopyDst on the buffer, and a bytesPerRow that is a multiple of
   256. */
void wgpuCommandEncoderCopyTextureToBuffer(WGPUCommandEncoder commandEncoder, WGPUTexelCopyTextureInfo const* source,
                                           WGPUTexelCopyBufferInfo const* destination, WGPUExtent3D const* copySize);
void wgpuCommandEncoderCopyTextureToTexture(WGPUCommandEncoder commandEncoder, WGPUTexelCopyTextureInfo const* source,
                                            WGPUTexelCopyTextureInfo const* destination, WGPUExtent3D const* copySize);
/* Finishing ends recording; the encoder cannot record afterwards, and the command buffer goes to
   wgpuQueueSubmit. */
WGPUCommandBuffer wgpuCommandEncoderFinish(WGPUCommandEncoder commandEncoder,
                                           WGPUCommandBufferDescriptor const* descriptor);
void wgpuCommandEncoderRelease(WGPUCommandEncoder commandEncoder);
void wgpuCommandBufferRelease(WGPUCommandBuffer commandBuffer);

/* Given in pixels of the attachment, with minDepth and maxDepth in 0 to 1; clip space maps onto
   this rectangle. */
void wgpuRenderPassEncoderSetViewport(WGPURenderPassEncoder renderPassEncoder, float x, float y, float width,
                                      float height, float minDepth, float maxDepth);
/* The scissor must lie inside the attachment, so x 700 with width 200 fails on an 800-wide target;
   pixels outside the scissor are not written. */
void wgpuRenderPassEncoderSetScissorRect(WGPURenderPassEncoder renderPassEncoder, uint32_t x, uint32_t y,
                                         uint32_t width, uint32_t height);
/* groupIndex is the @group number; dynamicOffsetCount is 0 for bind groups without dynamic
   offsets. */
void wgpuRenderPassEncoderSetBindGroup(WGPURenderPassEncoder renderPassEncoder, uint32_t groupIndex,
                                       WGPUBindGroup group, size_t dynamicOffsetCount,
                                       uint32_t const* dynamicOffsets);
void wgpuRenderPassEncoderSetPipeline(WGPURenderPassEncoder renderPassEncoder, WGPURenderPipeline pipeline);
/* slot indexes the pipeline's vertex buffers array; a size of WGPU_WHOLE_SIZE binds the rest of
   the buffer from offset. */
void wgpuRenderPassEncoderSetVertexBuffer(WGPURenderPassEncoder renderPassEncoder, uint32_t slot, WGPUBuffer buffer,
                                          uint64_t offset, uint64_t size);
/* Draws instanceCount copies of vertexCount vertices starting at firstVertex and firstInstance,
   e.g. 4 vertices and 10 instances for ten strip quads. */
void wgpuRenderPassEncoderDraw(WGPURenderPassEncoder renderPassEncoder, uint32_t vertexCount, uint32_t instanceCount,
                               uint32_t firstVertex, uint32_t firstInstance);
void wgpuRenderPassEncoderEnd(WGPURenderPassEncoder renderPassEncoder);
void wgpuRenderPassEncoderRelease(WGPURenderPassEncoder renderPassEncoder);

/* offset must be a multiple of 8 and size a multiple of 4; mapping a buffer that is already mapped
   or being mapped fails. */
WGPUFuture wgpuBufferMapAsync(WGPUBuffer buffer, WGPUMapMode mode, size_t offset, size_t size,
                              WGPUBufferMapCallbackInfo callbackInfo);
/* The range is valid only after the map callback reports Success and only until wgpuBufferUnmap,
   so the pointer is not kept past the unmap. */
void const* wgpuBufferGetConstMappedRange(WGPUBuffer buffer, size_t offset, size_t size);
/* A buffer must be unmapped before the GPU uses it again, e.g. as the destination of another copy. */
void wgpuBufferUnmap(WGPUBuffer buffer);
void wgpuBufferRelease(WGPUBuffer buffer);

/* Each Release drops one reference to the object; a Handle calls the matching one from reset. */
void wgpuBindGroupRelease(WGPUBindGroup bindGroup);
void wgpuBindGroupLayoutRelease(WGPUBindGroupLayout bindGroupLayout);
void wgpuPipelineLayoutRelease(WGPUPipelineLayout pipelineLayout);
void wgpuRenderPipelineRelease(WGPURenderPipeline renderPipeline);
void wgpuSamplerRelease(WGPUSampler sampler);
void wgpuShaderModuleRelease(WGPUShaderModule shaderModule);

#ifdef __cplusplus
}
#endif

#endif /* ZUVANO_WEBGPU_H */
