/*
 * Creates a hardware device with its context, expects success, then releases both.
 */
#include "Compat/Graphics/Gfx_SwapChain.h"
#include <gtest/gtest.h>
TEST(GfxSmoke, Creates) { GfxDevice* d = nullptr; GfxDeviceContext* c = nullptr; EXPECT_EQ(GfxCreateDevice(GFX_DRIVER_HARDWARE, 0, nullptr, 0, &d, nullptr, &c), GFX_OK); c->Release(); d->Release(); }
