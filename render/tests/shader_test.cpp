// The WGSL programs compile, and their pipelines build, with no error from
// the GPU layer's own WGSL front end.
#include <gtest/gtest.h>

#include "gpu_fixture.hpp"
#include "renderer.hpp"
#include "resources.hpp"
#include "shaders.hpp"

namespace zuvano {
namespace {

using testing::test_gpu;
using testing::validation_errors;

TEST(Shaders, EveryProgramCompilesWithoutErrors) {
    const auto gpu = test_gpu();
    ASSERT_TRUE(gpu);
    std::vector<std::pair<std::string_view, std::string>> programs{{"sprites", sprite_shader_text(kAllShapes)},
                                                                   {"still", shader_text(STILL_PIECE)}};
    for (const PassPiece& piece : PASS_PIECES) programs.emplace_back(piece.name, shader_text(piece.text));
    for (const auto& [name, text] : programs) {
        const std::string errors = validation_errors(*gpu, [&] { compile_wgsl(gpu->device.get(), text); });
        EXPECT_EQ(errors, "") << name;
    }
}

// Guards the check above: a program with a fault must be reported.
TEST(Shaders, AFaultyProgramIsReported) {
    const auto gpu = test_gpu();
    ASSERT_TRUE(gpu);
    const std::string errors =
        validation_errors(*gpu, [&] { compile_wgsl(gpu->device.get(), shader_text(pass_piece(FrameMode::Frost)->text) + "\nfn broken() -> f32 { return g.missing; }\n"); });
    EXPECT_NE(errors.find("missing"), std::string::npos) << errors;
}

TEST(Shaders, EveryPipelineBuildsWithoutErrors) {
    const auto gpu = test_gpu();
    ASSERT_TRUE(gpu);
    const std::string errors = validation_errors(*gpu, [&] {
        Renderer r = Renderer::create_offscreen(gpu, OffscreenTarget::kFormat);
        OffscreenTarget target(*gpu, 16, 16);
        for (FrameMode mode : {FrameMode::Frost, FrameMode::Aurora, FrameMode::Tide, FrameMode::Mist}) {
            Frame f;
            f.mode = mode;
            f.instances.push_back(Instance{.pos = {8, 8}, .size = 4, .color = {1, 1, 1, 1}, .shape = Shape::Flake});
            target.draw(r, f);
        }
        EXPECT_EQ(r.counts().pipelines, 4u);
    });
    EXPECT_EQ(errors, "");
}

// Each figure's own sprite program, built by a renderer drawing one instance
// of every figure, and a program of several figures without the droplet.
TEST(Shaders, EverySpriteProgramBuildsWithoutErrors) {
    const auto gpu = test_gpu();
    ASSERT_TRUE(gpu);
    const std::string errors = validation_errors(*gpu, [&] {
        Renderer r = Renderer::create_offscreen(gpu, OffscreenTarget::kFormat);
        OffscreenTarget target(*gpu, 16, 16);
        Frame f;
        f.mode = FrameMode(9);  // no effect's programs made ahead
        for (std::uint32_t shape = 0; shape <= kLastShape; ++shape) {
            f.instances.push_back(Instance{.pos = {8, 8}, .size = 4, .color = {1, 1, 1, 1}, .shape = Shape(shape)});
        }
        target.draw(r, f);
        EXPECT_EQ(r.counts().sprite_programs, kLastShape + 1);
        const auto bit = [](Shape s) { return ShapeSet{1} << static_cast<std::uint32_t>(s); };
        compile_wgsl(gpu->device.get(), sprite_shader_text(bit(Shape::Seed) | bit(Shape::Web) | bit(Shape::Lamb)));
    });
    EXPECT_EQ(errors, "");
}

}  // namespace
}  // namespace zuvano
