// Precompiled for test programs: the common headers plus GoogleTest.
#pragma once
#include "pch.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
