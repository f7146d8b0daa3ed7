// The name, address and tax rate that warehouses and districts share, in column order:
// name (10 characters), two street lines (15 each), city (10), state (2) and zip (8), all
// random strings, then a tax rate uniform in [0, 1).
#pragma once

#include "writer/row_cursor.h"

namespace tpccgen::basic {

inline void write_name_address_tax(row_cursor& out) {
  out.draw_text(10);             // name
  out.draw_text(15);             // street_1
  out.draw_text(15);             // street_2
  out.draw_text(10);             // city
  out.draw_text(2);              // state
  out.draw_text(8);              // zip
  out.real(uniform_real(0, 1));  // tax
}

}  // namespace tpccgen::basic
