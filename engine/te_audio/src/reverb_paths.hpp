#pragma once

// Which register widths the reverb's filter passes may use. The widest the processor has is
// taken by default; tests lower the limit to check the narrower passes on machines that would
// otherwise never run them.
namespace te_audio::reverb::detail {

enum class Widest { bits512, bits256, bits128 };

void limit_registers(Widest widest);

}  // namespace te_audio::reverb::detail
