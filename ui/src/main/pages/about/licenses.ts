// The open-source licences document shown from the About page: who holds each
// component the program ships or links, and under which licence.
export const LICENSES_DOCUMENT = `# Open-source licenses

Murmex is made by Murmex Health Ltd.

Murmex includes the components listed below. Each is licensed by its holders under the terms shown; nothing here changes those terms.

## Geist font

SIL Open Font License 1.1. Copyright 2024 The Geist Project Authors.

## Speech-model vocabularies and models

The speech models and their vocabularies that you download or that come with Murmex are licensed by their publishers under licences that permit commercial use; each model card names its licence, and the full texts are kept with the model files.

## Speech libraries

KISS FFT: BSD 3-Clause License, Copyright (c) 2003-2010 Mark Borgerding.
libsoxr: GNU Lesser General Public License 2.1, Copyright (c) 2007-2018 Rob Sykes.
libsndfile: GNU Lesser General Public License 2.1, Copyright (c) 1999-2023 Erik de Castro Lopo and contributors.
OpenCC: Apache License 2.0, Copyright (c) 2010-2023 Carbo Kuo and contributors.
Hunspell: GNU Lesser General Public License 2.1 (or MPL 1.1), by László Németh and contributors.

## ONNX Runtime

MIT License. Copyright (c) Microsoft Corporation.

## Voice-activity model

Silero VAD: MIT License. Copyright (c) 2020-present Silero Team.

## Desktop shell

GTK 3 and WebKitGTK: GNU Lesser General Public License 2.1 or later, by The GTK Team and the WebKitGTK contributors.

## Other open-source components

Preact: MIT License, Copyright (c) 2015-present Jason Miller.
{fmt}: MIT License, Copyright (c) 2012-present Victor Zverovich.
JSON for Modern C++: MIT License, Copyright (c) 2013-2022 Niels Lohmann.
Brotli: MIT License, Copyright (c) 2009-2016 by the Brotli Authors.
ICU: Unicode License v3, Copyright (c) 2016-2024 Unicode, Inc.
SQLite: public domain.
libsodium: ISC License, Copyright (c) 2013-2024 Frank Denis.
PCRE2: BSD 3-Clause License, Copyright (c) 1997-2024 University of Cambridge.
curl: curl License, Copyright (c) 1996-2024 Daniel Stenberg and contributors.
OpenSSL: Apache License 2.0, Copyright (c) 1998-2024 The OpenSSL Project Authors.
libarchive: BSD 2-Clause License, Copyright (c) 2003-2018 Tim Kientzle.
libayatana-appindicator: GNU Lesser General Public License 2.1 or 3, by the Ayatana Indicators contributors.

## MIT License

Permission is hereby granted, free of charge, to any person obtaining a copy of this software and associated documentation files (the "Software"), to deal in the Software without restriction, including without limitation the rights to use, copy, modify, merge, publish, distribute, sublicense, and/or sell copies of the Software, and to permit persons to whom the Software is furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.

## Apache License 2.0

Licensed under the Apache License, Version 2.0 (the "License"); you may not use these files except in compliance with the License. Unless required by applicable law or agreed to in writing, software distributed under the License is distributed on an "AS IS" BASIS, WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied. See the License for the specific language governing permissions and limitations under the License.

## SIL Open Font License 1.1

Permission is hereby granted, free of charge, to any person obtaining a copy of the Font Software, to use, study, copy, merge, embed, modify, redistribute, and sell modified and unmodified copies of the Font Software, subject to the conditions of the licence: the fonts may not be sold by themselves, the copyright notice must be kept, reserved font names may not be used by modified versions without permission, and the fonts must remain under this licence.

## GNU Lesser General Public License 2.1

The libraries under this licence are linked dynamically and may be replaced by the user with modified versions; their sources are available from their publishers.
`;
