// The product's name as the first-run screens draw it: a round dot in the
// accent colour, then the name with its second half in the accent colour,
// all scaled from one width.
import { pageBrand } from "../../shared/brand";

/** Where the name turns to the accent colour: "Mur" and "mex". */
export function wordmarkParts(name: string): [string, string] {
  const split = Math.ceil(name.length / 2);
  return [name.slice(0, split), name.slice(split)];
}

export function Wordmark({ width = 200 }: { width?: number }) {
  const fontSize = width / 4.2;
  const [first, second] = wordmarkParts(pageBrand.name);
  return (
    <div class="wordmark" style={{ fontSize: `${fontSize}px`, gap: `${0.2 * fontSize}px` }} aria-label={pageBrand.name} role="img">
      <span class="wordmark-dot" style={{ width: `${0.44 * fontSize}px`, height: `${0.44 * fontSize}px` }} />
      <span class="wordmark-name" aria-hidden="true">
        {first}
        <span class="wordmark-accent">{second}</span>
      </span>
    </div>
  );
}
