#pragma once

#include "workspace/core/workspace_route.h"

// Customer payments through Paystack and PayPal.
RouteTable PaymentRoutes();
