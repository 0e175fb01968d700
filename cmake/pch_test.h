#pragma once
#ifdef __cplusplus
#include "pch.h"
#include <gtest/gtest.h>
#endif
