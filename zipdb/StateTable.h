// The 56 states and territories a record can belong to, indexed 1 to 56 by
// ZipRecord::stateIndex. Index 0 is a placeholder so that the index is never
// shifted. The order is fixed by the packed data, not alphabetical.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace piro {

inline constexpr int StateCount = 56;
inline constexpr std::size_t StateCodeCapacity = 2;
inline constexpr std::size_t StateNameCapacity = 25;

// The packer and the readers share these, so a state index means the same
// thing at build time and at run time.
inline constexpr std::array<std::string_view, StateCount + 1> StateCodes = {
    "",   "AL", "AK", "AZ", "AR", "CA", "CO", "CT", "DC", "DE", "FL", "GA", "GU", "HI", "ID",
    "IL", "IN", "IA", "KS", "KY", "LA", "ME", "MD", "MA", "MH", "MI", "MN", "MP", "MS", "MO",
    "MT", "NE", "NV", "NH", "NJ", "NM", "NY", "NC", "ND", "OH", "OK", "OR", "PA", "PR", "PW",
    "RI", "SC", "SD", "TN", "TX", "UT", "VT", "VA", "WA", "WV", "WI", "WY",
};

inline constexpr std::array<std::string_view, StateCount + 1> StateNames = {
    "",
    "Alabama",
    "Alaska",
    "Arizona",
    "Arkansas",
    "California",
    "Colorado",
    "Connecticut",
    "District of Columbia City",
    "Delaware",
    "Florida",
    "Georgia",
    "Guam",
    "Hawaii",
    "Idaho",
    "Illinois",
    "Indiana",
    "Iowa",
    "Kansas",
    "Kentucky",
    "Louisiana",
    "Maine",
    "Maryland",
    "Massachusetts",
    "Marshall Islands",
    "Michigan",
    "Minnesota",
    "Mariana Islands",
    "Mississippi",
    "Missouri",
    "Montana",
    "Nebraska",
    "Nevada",
    "New Hampshire",
    "New Jersey",
    "New Mexico",
    "New York",
    "North Carolina",
    "North Dakota",
    "Ohio",
    "Oklahoma",
    "Oregon",
    "Pennsylvania",
    "Puerto Rico",
    "Palau Islands",
    "Rhode Island",
    "South Carolina",
    "South Dakota",
    "Tennessee",
    "Texas",
    "Utah",
    "Vermont",
    "Virginia",
    "Washington",
    "West Virginia",
    "Wisconsin",
    "Wyoming",
};

// 0 when `code` is not one of the table's codes.
int StateIndexOfCode(std::string_view code);

}  // namespace piro
