#include "TimeZones.h"

// Index = the TimeZone value in config.ini. Entries 58, 188 and 250 end with a blank, as in the
// camera's own list.
const char* const kTimeZones[kTimeZoneCount] = {
    "Africa/Abidjan",                                   // 0
    "Africa/Accra",                                     // 1
    "Africa/Addis_Ababa",                               // 2
    "Africa/Algiers",                                   // 3
    "Africa/Asmara",                                    // 4
    "Africa/Bamako",                                    // 5
    "Africa/Bangui",                                    // 6
    "Africa/Banjul",                                    // 7
    "Africa/Bissau",                                    // 8
    "Africa/Blantyre",                                  // 9
    "Africa/Brazzaville",                               // 10
    "Africa/Bujumbura",                                 // 11
    "Africa/Cairo",                                     // 12
    "Africa/Casablanca",                                // 13
    "Africa/Ceuta Ceuta & Melilla",                     // 14
    "Africa/Conakry",                                   // 15
    "Africa/Dakar",                                     // 16
    "Africa/Dar_es_Salaam",                             // 17
    "Africa/Djibouti",                                  // 18
    "Africa/Douala",                                    // 19
    "Africa/El_Aaiun",                                  // 20
    "Africa/Freetown",                                  // 21
    "Africa/Gaborone",                                  // 22
    "Africa/Harare",                                    // 23
    "Africa/Johannesburg",                              // 24
    "Africa/Kampala",                                   // 25
    "Africa/Khartoum",                                  // 26
    "Africa/Kigali",                                    // 27
    "Africa/Kinshasa west Dem. Rep. of Congo",          // 28
    "Africa/Lagos",                                     // 29
    "Africa/Libreville",                                // 30
    "Africa/Lome",                                      // 31
    "Africa/Luanda",                                    // 32
    "Africa/Lubumbashi east Dem. Rep. of Congo",        // 33
    "Africa/Lusaka",                                    // 34
    "Africa/Malabo",                                    // 35
    "Africa/Maputo",                                    // 36
    "Africa/Maseru",                                    // 37
    "Africa/Mbabane",                                   // 38
    "Africa/Mogadishu",                                 // 39
    "Africa/Monrovia",                                  // 40
    "Africa/Nairobi",                                   // 41
    "Africa/Ndjamena",                                  // 42
    "Africa/Niamey",                                    // 43
    "Africa/Nouakchott",                                // 44
    "Africa/Ouagadougou",                               // 45
    "Africa/Porto-Novo",                                // 46
    "Africa/Sao_Tome",                                  // 47
    "Africa/Tripoli",                                   // 48
    "Africa/Tunis",                                     // 49
    "Africa/Windhoek",                                  // 50
    "America/Adak Aleutian Islands",                    // 51
    "America/Anchorage Alaska Time",                    // 52
    "America/Anguilla",                                 // 53
    "America/Antigua",                                  // 54
    "America/Araguaina Tocantins",                      // 55
    "America/Argentina/Buenos_Aires Buenos Aires",      // 56
    "America/Argentina/Catamarca Catamarca",            // 57
    "America/Argentina/Cordoba most locations ",        // 58
    "America/Argentina/Jujuy Jujuy (JY)",               // 59
    "America/Argentina/La_Rioja La Rioja (LR)",         // 60
    "America/Argentina/Mendoza Mendoza (MZ)",           // 61
    "America/Argentina/Rio_Gallegos Santa Cruz (SC)",   // 62
    "America/Argentina/San_Juan San Juan (SJ)",         // 63
    "America/Argentina/Tucuman Tucuman (TM)",           // 64
    "America/Argentina/Ushuaia Tierra del Fuego (TF)",  // 65
    "America/Aruba",                                    // 66
    "America/Asuncion",                                 // 67
    "America/Atikokan Eastern Standard Time",           // 68
    "America/Bahia Bahia",                              // 69
    "America/Barbados",                                 // 70
    "America/Belem Amapa, E Para",                      // 71
    "America/Belize",                                   // 72
    "America/Blanc-Sablon Atlantic Standard Time",      // 73
    "America/Boa_Vista Roraima",                        // 74
    "America/Bogota",                                   // 75
    "America/Boise Mountain Time",                      // 76
    "America/Cambridge_Bay Mountain Time",              // 77
    "America/Campo_Grande Mato Grosso do Sul",          // 78
    "America/Cancun Central Time - Quintana Roo",       // 79
    "America/Caracas",                                  // 80
    "America/Cayenne",                                  // 81
    "America/Cayman",                                   // 82
    "America/Chicago Central Time",                     // 83
    "America/Chihuahua Mountain Time - Chihuahua",      // 84
    "America/Costa_Rica",                               // 85
    "America/Cuiaba Mato Grosso",                       // 86
    "America/Curacao",                                  // 87
    "America/Danmarkshavn east coast",                  // 88
    "America/Dawson Pacific Time - north Yukon",        // 89
    "America/Dawson_Creek Mountain Standard Time",      // 90
    "America/Denver Mountain Time",                     // 91
    "America/Detroit Eastern Time - Michigan",          // 92
    "America/Dominica",                                 // 93
    "America/Edmonton Mountain Time",                   // 94
    "America/Eirunepe W Amazonas",                      // 95
    "America/El_Salvador",                              // 96
    "America/Fortaleza NE Brazil",                      // 97
    "America/Glace_Bay Atlantic Time",                  // 98
    "America/Godthab most locations",                   // 99
    "America/Goose_Bay Atlantic Time",                  // 100
    "America/Grand_Turk",                               // 101
    "America/Grenada",                                  // 102
    "America/Guadeloupe",                               // 103
    "America/Guatemala",                                // 104
    "America/Guayaquil mainland",                       // 105
    "America/Guyana",                                   // 106
    "America/Halifax Atlantic Time",                    // 107
    "America/Havana",                                   // 108
    "America/Hermosillo Mountain Standard Time",        // 109
    "America/Indiana/Indianapolis Eastern Time",        // 110
    "America/Indiana/Knox Eastern Time",                // 111
    "America/Indiana/Marengo Eastern Time",             // 112
    "America/Indiana/Petersburg Central Time",          // 113
    "America/Indiana/Tell_City Central Time",           // 114
    "America/Indiana/Vevay Eastern Time",               // 115
    "America/Indiana/Vincennes Eastern Time",           // 116
    "America/Indiana/Winamac Eastern Time",             // 117
    "America/Inuvik Mountain Time",                     // 118
    "America/Iqaluit Eastern Time",                     // 119
    "America/Jamaica",                                  // 120
    "America/Juneau Alaska Time",                       // 121
    "America/Kentucky/Louisville Eastern Time",         // 122
    "America/Kentucky/Monticello Eastern Time",         // 123
    "America/La_Paz",                                   // 124
    "America/Lima",                                     // 125
    "America/Los_Angeles Pacific Time",                 // 126
    "America/Maceio Alagoas, Sergipe",                  // 127
    "America/Managua",                                  // 128
    "America/Manaus E Amazonas",                        // 129
    "America/Marigot",                                  // 130
    "America/Martinique",                               // 131
    "America/Mazatlan Mountain Time",                   // 132
    "America/Menominee Central Time",                   // 133
    "America/Merida Central Time",                      // 134
    "America/Mexico_City Central Time",                 // 135
    "America/Miquelon",                                 // 136
    "America/Moncton Atlantic Time",                    // 137
    "America/Monterrey Central Time",                   // 138
    "America/Montevideo",                               // 139
    "America/Montreal Eastern Time",                    // 140
    "America/Montserrat",                               // 141
    "America/Nassau",                                   // 142
    "America/New_York Eastern Time",                    // 143
    "America/Nipigon Eastern Time",                     // 144
    "America/Nome Alaska Time",                         // 145
    "America/Noronha Atlantic islands",                 // 146
    "America/North_Dakota/Center Central Time",         // 147
    "America/North_Dakota/New_Salem Central Time",      // 148
    "America/Panama",                                   // 149
    "America/Pangnirtung Eastern Time",                 // 150
    "America/Paramaribo",                               // 151
    "America/Phoenix Mountain Standard Time",           // 152
    "America/Port-au-Prince",                           // 153
    "America/Port_of_Spain",                            // 154
    "America/Porto_Velho W Para, Rondonia",             // 155
    "America/Puerto_Rico",                              // 156
    "America/Rainy_River Central Time",                 // 157
    "America/Rankin_Inlet Central Time",                // 158
    "America/Recife Pernambuco",                        // 159
    "America/Regina Central Standard Time",             // 160
    "America/Resolute Eastern Time",                    // 161
    "America/Rio_Branco Acre",                          // 162
    "America/Santiago most locations",                  // 163
    "America/Santo_Domingo",                            // 164
    "America/Sao_Paulo S & SE Brazil",                  // 165
    "America/Scoresbysund Scoresbysund",                // 166
    "America/Shiprock Mountain Time",                   // 167
    "America/St_Barthelemy",                            // 168
    "America/St_Johns Newfoundland Time",               // 169
    "America/St_Kitts",                                 // 170
    "America/St_Lucia",                                 // 171
    "America/St_Thomas",                                // 172
    "America/St_Vincent",                               // 173
    "America/Swift_Current Central Standard Time",      // 174
    "America/Tegucigalpa",                              // 175
    "America/Thule Thule / Pituffik",                   // 176
    "America/Thunder_Bay Eastern Time",                 // 177
    "America/Tijuana Pacific Time",                     // 178
    "America/Toronto Eastern Time",                     // 179
    "America/Tortola",                                  // 180
    "America/Vancouver Pacific Time",                   // 181
    "America/Whitehorse Pacific Time",                  // 182
    "America/Winnipeg Central Time",                    // 183
    "America/Yakutat Alaska Time",                      // 184
    "America/Yellowknife Mountain Time",                // 185
    "Antarctica/Casey Casey Station",                   // 186
    "Antarctica/Davis Davis Station",                   // 187
    "Antarctica/DumontDUrville ",                       // 188
    "Antarctica/Mawson Mawson Station",                 // 189
    "Antarctica/McMurdo McMurdo Station",               // 190
    "Antarctica/Palmer Palmer Station",                 // 191
    "Antarctica/Rothera Rothera Station",               // 192
    "Antarctica/South_Pole Amundsen-Scott Station",     // 193
    "Antarctica/Syowa Syowa Station",                   // 194
    "Antarctica/Vostok Vostok Station",                 // 195
    "Arctic/Longyearbyen Svalbard",                     // 196
    "Asia/Aden",                                        // 197
    "Asia/Almaty most locations",                       // 198
    "Asia/Amman",                                       // 199
    "Asia/Anadyr Moscow+10 - Bering Sea",               // 200
    "Asia/Aqtau Atyrau (Atirau, Gur'yev)",              // 201
    "Asia/Aqtobe Aqtobe (Aktobe)",                      // 202
    "Asia/Ashgabat",                                    // 203
    "Asia/Baghdad",                                     // 204
    "Asia/Bahrain",                                     // 205
    "Asia/Baku",                                        // 206
    "Asia/Bangkok",                                     // 207
    "Asia/Beirut",                                      // 208
    "Asia/Bishkek",                                     // 209
    "Asia/Brunei",                                      // 210
    "Asia/Calcutta",                                    // 211
    "Asia/Choibalsan Dornod, Sukhbaatar",               // 212
    "Asia/Chongqing central China",                     // 213
    "Asia/Colombo",                                     // 214
    "Asia/Damascus",                                    // 215
    "Asia/Dhaka",                                       // 216
    "Asia/Dili",                                        // 217
    "Asia/Dubai",                                       // 218
    "Asia/Dushanbe",                                    // 219
    "Asia/Gaza",                                        // 220
    "Asia/Harbin Heilongjiang",                         // 221
    "Asia/Hong_Kong",                                   // 222
    "Asia/Hovd Bayan-Olgiy",                            // 223
    "Asia/Irkutsk Moscow+05",                           // 224
    "Asia/Jakarta Java & Sumatra",                      // 225
    "Asia/Jayapura Irian Jaya & the Moluccas",          // 226
    "Asia/Jerusalem",                                   // 227
    "Asia/Kabul",                                       // 228
    "Asia/Kamchatka Moscow+09 - Kamchatka",             // 229
    "Asia/Karachi",                                     // 230
    "Asia/Kashgar west Tibet & Xinjiang",               // 231
    "Asia/Katmandu",                                    // 232
    "Asia/Krasnoyarsk Moscow+04 - Yenisei River",       // 233
    "Asia/Kuala_Lumpur peninsular Malaysia",            // 234
    "Asia/Kuching Sabah & Sarawak",                     // 235
    "Asia/Kuwait",                                      // 236
    "Asia/Macau",                                       // 237
    "Asia/Magadan Moscow+08 - Magadan",                 // 238
    "Asia/Makassar east & south Borneo",                // 239
    "Asia/Manila",                                      // 240
    "Asia/Muscat",                                      // 241
    "Asia/Nicosia",                                     // 242
    "Asia/Novosibirsk Moscow+03 - Novosibirsk",         // 243
    "Asia/Omsk Moscow+03 - west Siberia",               // 244
    "Asia/Oral West Kazakhstan",                        // 245
    "Asia/Phnom_Penh",                                  // 246
    "Asia/Pontianak west & central Borneo",             // 247
    "Asia/Pyongyang",                                   // 248
    "Asia/Qatar",                                       // 249
    "Asia/Qyzylorda Qyzylorda ",                        // 250
    "Asia/Yangon",                                      // 251
    "Asia/Riyadh",                                      // 252
    "Asia/Hanoi",                                       // 253
    "Asia/Sakhalin Moscow+07 - Sakhalin Island",        // 254
    "Asia/Samarkand west Uzbekistan",                   // 255
    "Asia/Seoul",                                       // 256
    "Asia/Shanghai east China - Beijing",               // 257
    "Asia/Singapore",                                   // 258
    "Asia/Taipei",                                      // 259
    "Asia/Tashkent east Uzbekistan",                    // 260
    "Asia/Tbilisi",                                     // 261
    "Asia/Tehran",                                      // 262
    "Asia/Thimphu",                                     // 263
    "Asia/Tokyo",                                       // 264
    "Asia/Ulaanbaatar most locations",                  // 265
    "Asia/Urumqi most of Tibet & Xinjiang",             // 266
    "Asia/Vientiane",                                   // 267
    "Asia/Vladivostok Moscow+07 - Amur River",          // 268
    "Asia/Yakutsk Moscow+06 - Lena River",              // 269
    "Asia/Yekaterinburg Moscow+02 - Urals",             // 270
    "Asia/Yerevan",                                     // 271
    "Atlantic/Azores Azores",                           // 272
    "Atlantic/Bermuda",                                 // 273
    "Atlantic/Canary Canary Islands",                   // 274
    "Atlantic/Cape_Verde",                              // 275
    "Atlantic/Faroe",                                   // 276
    "Atlantic/Jan_Mayen Jan Mayen",                     // 277
    "Atlantic/Madeira Madeira Islands",                 // 278
    "Atlantic/Reykjavik",                               // 279
    "Atlantic/South_Georgia",                           // 280
    "Atlantic/St_Helena",                               // 281
    "Atlantic/Stanley",                                 // 282
    "Australia/Adelaide South Australia",               // 283
    "Australia/Brisbane Queensland",                    // 284
    "Australia/Broken_Hill New South Wales",            // 285
    "Australia/Currie Tasmania",                        // 286
    "Australia/Darwin Northern Territory",              // 287
    "Australia/Eucla Western Australia",                // 288
    "Australia/Hobart Tasmania",                        // 289
    "Australia/Lindeman Queensland",                    // 290
    "Australia/Lord_Howe Lord Howe Island",             // 291
    "Australia/Melbourne Victoria",                     // 292
    "Australia/Perth Western Australia",                // 293
    "Australia/Sydney New South Wales",                 // 294
    "Europe/Amsterdam",                                 // 295
    "Europe/Andorra",                                   // 296
    "Europe/Athens",                                    // 297
    "Europe/Belgrade",                                  // 298
    "Europe/Berlin",                                    // 299
    "Europe/Bratislava",                                // 300
    "Europe/Brussels",                                  // 301
    "Europe/Bucharest",                                 // 302
    "Europe/Budapest",                                  // 303
    "Europe/Chisinau",                                  // 304
    "Europe/Copenhagen",                                // 305
    "Europe/Dublin",                                    // 306
    "Europe/Gibraltar",                                 // 307
    "Europe/Guernsey",                                  // 308
    "Europe/Helsinki",                                  // 309
    "Europe/Isle_of_Man",                               // 310
    "Europe/Istanbul",                                  // 311
    "Europe/Jersey",                                    // 312
    "Europe/Kaliningrad Moscow-01",                     // 313
    "Europe/Kiev most locations",                       // 314
    "Europe/Lisbon mainland",                           // 315
    "Europe/Ljubljana",                                 // 316
    "Europe/London",                                    // 317
    "Europe/Luxembourg",                                // 318
    "Europe/Madrid mainland",                           // 319
    "Europe/Malta",                                     // 320
    "Europe/Mariehamn",                                 // 321
    "Europe/Minsk",                                     // 322
    "Europe/Monaco",                                    // 323
    "Europe/Moscow Moscow+00",                          // 324
    "Europe/Oslo",                                      // 325
    "Europe/Paris",                                     // 326
    "Europe/Podgorica",                                 // 327
    "Europe/Prague",                                    // 328
    "Europe/Riga",                                      // 329
    "Europe/Rome",                                      // 330
    "Europe/Samara Moscow+01",                          // 331
    "Europe/San_Marino",                                // 332
    "Europe/Sarajevo",                                  // 333
    "Europe/Simferopol central Crimea",                 // 334
    "Europe/Skopje",                                    // 335
    "Europe/Sofia",                                     // 336
    "Europe/Stockholm",                                 // 337
    "Europe/Tallinn",                                   // 338
    "Europe/Tirane",                                    // 339
    "Europe/Uzhgorod Ruthenia",                         // 340
    "Europe/Vaduz",                                     // 341
    "Europe/Vatican",                                   // 342
    "Europe/Vienna",                                    // 343
    "Europe/Vilnius",                                   // 344
    "Europe/Volgograd Moscow+00",                       // 345
    "Europe/Warsaw",                                    // 346
    "Europe/Zagreb",                                    // 347
    "Europe/Zaporozhye Zaporozh'ye",                    // 348
    "Europe/Zurich",                                    // 349
    "Indian/Antananarivo",                              // 350
    "Indian/Chagos",                                    // 351
    "Indian/Christmas",                                 // 352
    "Indian/Cocos",                                     // 353
    "Indian/Comoro",                                    // 354
    "Indian/Kerguelen",                                 // 355
    "Indian/Mahe",                                      // 356
    "Indian/Maldives",                                  // 357
    "Indian/Mauritius",                                 // 358
    "Indian/Mayotte",                                   // 359
    "Indian/Reunion",                                   // 360
    "Pacific/Apia",                                     // 361
    "Pacific/Auckland most locations",                  // 362
    "Pacific/Chatham Chatham Islands",                  // 363
    "Pacific/Easter Easter Island & Sala y Gomez",      // 364
    "Pacific/Efate",                                    // 365
    "Pacific/Enderbury Phoenix Islands",                // 366
    "Pacific/Fakaofo",                                  // 367
    "Pacific/Fiji",                                     // 368
    "Pacific/Funafuti",                                 // 369
    "Pacific/Galapagos Galapagos Islands",              // 370
    "Pacific/Gambier Gambier Islands",                  // 371
    "Pacific/Guadalcanal",                              // 372
    "Pacific/Guam",                                     // 373
    "Pacific/Honolulu Hawaii",                          // 374
    "Pacific/Johnston Johnston Atoll",                  // 375
    "Pacific/Kiritimati Line Islands",                  // 376
    "Pacific/Kosrae Kosrae",                            // 377
    "Pacific/Kwajalein Kwajalein",                      // 378
    "Pacific/Majuro most locations",                    // 379
    "Pacific/Marquesas Marquesas Islands",              // 380
    "Pacific/Midway Midway Islands",                    // 381
    "Pacific/Nauru",                                    // 382
    "Pacific/Niue",                                     // 383
    "Pacific/Norfolk",                                  // 384
    "Pacific/Noumea",                                   // 385
    "Pacific/Pago_Pago",                                // 386
    "Pacific/Palau",                                    // 387
    "Pacific/Pitcairn",                                 // 388
    "Pacific/Ponape Ponape (Pohnpei)",                  // 389
    "Pacific/Port_Moresby",                             // 390
    "Pacific/Rarotonga",                                // 391
    "Pacific/Saipan",                                   // 392
    "Pacific/Tahiti Society Islands",                   // 393
    "Pacific/Tarawa Gilbert Islands",                   // 394
    "Pacific/Tongatapu",                                // 395
    "Pacific/Truk Truk (Chuuk) and Yap",                // 396
    "Pacific/Wake Wake Island",                         // 397
    "Pacific/Wallis",                                   // 398
};
