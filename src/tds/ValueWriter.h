// The TYPE_INFO of a result column and the wire form of its values, by the column's plan.
#pragma once

#include "sqlserver/Value.h"
#include "tds/ColumnPlan.h"
#include "tds/Wire.h"

namespace tds {

// The fixed-length type byte of a NOT NULL column's plan (int, bit, float, money, datetime ...), or 0
// where its values go in the nullable form.
uint8_t fixedType(const ColumnPlan& plan);
// The TYPE_INFO of a plan (after the user type and flags).
void writeTypeInfo(ByteWriter& out, const ColumnPlan& plan, bool atLeast72);
// A value in the form of a plan; false when it does not fit it (nothing is written then).
bool writeValue(ByteWriter& out, const ColumnPlan& plan, const sqlserver::Value& v);

} // namespace tds
