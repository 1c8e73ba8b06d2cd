// The brand's mark and name side by side, as both overlay cards head them.
import { BrandMark, pageBrand } from "../shared/brand";

export type BrandLockupProps = {
  size?: number;
  class?: string;
  markClass?: string;
  nameClass?: string;
};

export function BrandLockup({ size = 18, class: extra, markClass = "brand-lockup-mark", nameClass }: BrandLockupProps) {
  return (
    <span class={["brand-lockup", extra].filter(Boolean).join(" ")}>
      <BrandMark width={size} height={size} class={markClass} />
      <span class={["brand-lockup-name", nameClass].filter(Boolean).join(" ")}>{pageBrand.name}</span>
    </span>
  );
}
