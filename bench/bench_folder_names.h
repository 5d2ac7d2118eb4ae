// The folder names of the text search benches' catalogs: short
// ("f3/herbst_31") or about 120 bytes each, longer than a file label holds,
// ten folders a parent. Both benches name their pictures alike, so that
// their figures speak of the same catalogs.
#pragma once

#include <string>

namespace orlix::bench {

inline std::string parentFolderName(int p, bool longNames) {
  std::string name = longNames ? "Reise_nach_Suedtirol_mit_der_ganzen_Familie_und_den_Grosseltern_im_Sommer_"
                                 "zweitausendeinundzwanzig_am_Gardasee_"
                               : "f";
  return name.append(std::to_string(p));
}

inline std::string leafFolderName(int f, bool longNames) {
  std::string name = longNames ? "Herbst_Wanderung_zum_Kalterer_See_mit_Picknick_und_Fotos_vom_Sonnenuntergang_"
                                 "ueber_den_Weinbergen_Teil_"
                               : "herbst_";
  return name.append(std::to_string(f));
}

}  // namespace orlix::bench
