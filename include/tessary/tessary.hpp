// tessary: package metadata from 22 ecosystems' registries in one model. This is the one header
// callers include.
#pragma once

#include "tessary/batch.hpp"
#include "tessary/cache.hpp"
#include "tessary/client.hpp"
#include "tessary/context.hpp"
#include "tessary/error.hpp"
#include "tessary/json.hpp"
#include "tessary/json_value.hpp"
#include "tessary/package_url.hpp"
#include "tessary/records.hpp"
#include "tessary/registry.hpp"
#include "tessary/timestamp.hpp"
#include "tessary/token_bucket.hpp"
