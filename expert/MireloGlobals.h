// The expert's version text, shown by the about box. Nothing else lives here.
#pragma once

namespace quz::mirelo {

inline constexpr const char* Version = "1.0.2";

}  // namespace quz::mirelo
