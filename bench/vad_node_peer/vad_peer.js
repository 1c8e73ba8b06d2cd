// Runs the Silero voice-activity model frame by frame through onnxruntime-node,
// the way a Node program would, and prints its frame rate on one thread.
// Usage: node vad_peer.js MODEL.onnx AUDIO.f32 [MIN_SECONDS]
//   AUDIO.f32: raw 32-bit float samples, 16 kHz mono (cut into 480-sample frames).
'use strict';
const fs = require('fs');
const ort = require('onnxruntime-node');

const FRAME = 480;

async function main() {
  const [modelPath, audioPath, minSecondsArg] = process.argv.slice(2);
  if (!modelPath || !audioPath) {
    console.error('usage: node vad_peer.js MODEL.onnx AUDIO.f32 [MIN_SECONDS]');
    process.exit(2);
  }
  const minSeconds = Number(minSecondsArg || 3);
  const bytes = fs.readFileSync(audioPath);
  const samples = new Float32Array(bytes.buffer, bytes.byteOffset, Math.floor(bytes.length / 4));
  const frames = Math.floor(samples.length / FRAME);
  if (frames === 0) throw new Error(`no whole frame in ${audioPath}`);

  const session = await ort.InferenceSession.create(modelPath, {
    executionProviders: ['cpu'],
    intraOpNumThreads: 1,
    interOpNumThreads: 1,
    executionMode: 'sequential',
    graphOptimizationLevel: 'all',
  });

  const sr = new ort.Tensor('int64', BigInt64Array.from([16000n]), [1]);
  const zeros = () => new ort.Tensor('float32', new Float32Array(2 * 64), [2, 1, 64]);

  // One pass over the audio from a zero state; returns the sum of the
  // probabilities so the work cannot be skipped.
  async function pass() {
    let h = zeros();
    let c = zeros();
    let sum = 0;
    for (let f = 0; f < frames; f++) {
      const input = new ort.Tensor('float32', samples.slice(f * FRAME, (f + 1) * FRAME), [1, FRAME]);
      const out = await session.run({ input, sr, h, c });
      h = out.hn;
      c = out.cn;
      sum += out.output.data[0];
    }
    return sum;
  }

  await pass();  // warm-up
  let done = 0;
  let checksum = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0;
  while (elapsed < minSeconds) {
    checksum += await pass();
    done += frames;
    elapsed = Number(process.hrtime.bigint() - start) / 1e9;
  }
  const fps = done / elapsed;
  console.log(JSON.stringify({
    peer: `onnxruntime-node ${require('onnxruntime-node/package.json').version}`,
    frames: done,
    seconds: elapsed,
    frames_per_second: fps,
    real_time_factor: fps * FRAME / 16000,
    checksum,
  }));
}

main().catch((e) => {
  console.error(e && e.stack ? e.stack : String(e));
  process.exit(1);
});
