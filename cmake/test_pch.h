// The headers nearly every test source includes, precompiled once for all test programs (clang
// builds only): GoogleTest and the standard library headers of the area libraries' own.
#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmake/runtime_pch.h"
