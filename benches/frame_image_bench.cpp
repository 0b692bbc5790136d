// Copying a drawn frame into a window's image (every frame on a software
// rasteriser): 1440 × 900, frost along the screen edges and over four
// windows' tops (about a third of the screen), and between two frames a
// few thousand small spots that change, as twinkling cells and falling snow
// change them.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/frame_image.hpp"

namespace {

constexpr std::uint32_t kWidth = 1440;
constexpr std::uint32_t kHeight = 900;

struct Frames {
    std::array<std::vector<std::uint8_t>, 2> rgba;

    Frames() {
        const zuvano::PixelRect frosty[] = {{0, 0, 1440, 64},    {0, 836, 1440, 64},  {0, 64, 64, 772},
                                            {1376, 64, 64, 772}, {80, 120, 520, 96},  {520, 260, 600, 96},
                                            {980, 90, 380, 96},  {200, 560, 460, 96}};
        for (std::size_t f = 0; f < 2; ++f) {
            std::vector<std::uint8_t>& px = rgba[f];
            px.assign(std::size_t{kWidth} * kHeight * 4, 0);
            for (const auto& r : frosty) {
                for (std::uint32_t y = r.y; y < r.y + r.h; ++y)
                    for (std::uint32_t x = r.x; x < r.x + r.w; ++x)
                        for (std::size_t c = 0; c < 4; ++c) px[(std::size_t{y} * kWidth + x) * 4 + c] = std::uint8_t(40 + c);
            }
            // Spots of 5 × 5 on a scattered lattice, their shade the frame's own.
            std::uint32_t seed = 12345;
            for (int spot = 0; spot < 1500; ++spot) {
                seed = seed * 1664525u + 1013904223u;
                const std::uint32_t x = (seed >> 8) % (kWidth - 5), y = (seed >> 20) % (kHeight - 5);
                for (std::uint32_t dy = 0; dy < 5; ++dy)
                    for (std::uint32_t dx = 0; dx < 5; ++dx)
                        px[(std::size_t{y + dy} * kWidth + x + dx) * 4 + 3] = std::uint8_t(100 + 50 * f);
            }
        }
    }
};

void BM_CopyFrame(benchmark::State& state) {
    const Frames frames;
    std::vector<std::uint8_t> image(std::size_t{kWidth} * kHeight * 4, 0);
    const zuvano::ImageRows rows{image.data(), kWidth * 4, kWidth, kHeight};
    zuvano::ClearBlocks clear;
    std::size_t next = 0;
    for (auto _ : state) {
        const zuvano::RgbaRows frame{frames.rgba[next].data(), kWidth * 4, kWidth, kHeight};
        benchmark::DoNotOptimize(zuvano::copy_frame(frame, rows, zuvano::PixelOrder::Bgra, clear));
        next ^= 1;
    }
}
BENCHMARK(BM_CopyFrame)->Unit(benchmark::kMillisecond);

}  // namespace
