#pragma once

#include <string>

namespace orlix {

// The file holding one item's labels, below the catalog's database folder:
// "index/<hundreds>/<id>.tdb", as the label index writes it.
std::string itemIndexFileName(int id);

}  // namespace orlix
