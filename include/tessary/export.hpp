// Symbol visibility for the tessary library: everything not marked TESSARY_EXPORT is hidden.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define TESSARY_EXPORT __attribute__((visibility("default")))
#else
#define TESSARY_EXPORT
#endif
