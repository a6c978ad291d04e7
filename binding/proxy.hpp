// ProxyMatcher and ProxyIntercept: proxy selection for the driver.
#pragma once

#include "binding/runtime/types.hpp"

namespace wendrel::binding {

extern TypeCell proxy_matcher_type;
extern TypeCell proxy_intercept_type;

}  // namespace wendrel::binding
