"""Cuts the Silero v4 voice-activity model (16 kHz path) in two, so a backlog of
frames can be scored in one batched run:

  front: input [batch, 480] -> features [batch, 64, 1]
         the spectrogram, its normalisation and the convolution stack; no
         state, so each row of the batch is one frame scored on its own.
  tail:  the weights of what follows (two LSTM layers of 64 units and the
         decoder to one probability), as a model with no inputs whose outputs
         are those constants: the runner does that one time step per frame
         itself, carrying the state between frames as the whole model does.

Run with Debian's python3-onnx:
  /usr/bin/python3 tools/models/split_silero_vad.py MODEL FRONT_OUT TAIL_OUT

The cut is found from the graph's structure (the 16 kHz branch, its recurrent
layers' input), not from value names, and refused when the model does not have
the shape this expects.

The front is also rewritten for batches: ONNX Runtime runs a convolution one
batch row at a time, and a depthwise one one channel at a time, which leaves a
batch of frames hardly quicker than the frames one by one. So the spectrogram's
strided convolution becomes one matrix product over every window of the batch,
and the convolution stack after it runs laid out [batch, time, channels], its
pointwise convolutions as matrix products, its wide first depthwise one as one
batched product with each channel's banded taps and the narrow later ones as
shifted multiply-adds. The same arithmetic, summed in another order: the
features agree with the whole model's to float rounding.
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

FEATURES = "features"


def fail(message):
    sys.exit(f"split_silero_vad: {message}")


def attribute_graph(node, name):
    for attribute in node.attribute:
        if attribute.name == name:
            return attribute.g
    fail(f"node {node.name} has no {name}")


def sixteen_khz_branch(graph):
    """The branch of the top-level If that runs for sr == 16000."""
    if [n.op_type for n in graph.node] != ["Equal", "If"]:
        fail("top level is not Equal(sr, constant) then If")
    equal, branch = graph.node
    constants = {t.name: numpy_helper.to_array(t) for t in graph.initializer}
    other = [name for name in equal.input if name != "sr"]
    if len(other) != 1 or other[0] not in constants or int(constants[other[0]]) != 16000:
        fail("the If does not test sr == 16000")
    return attribute_graph(branch, "then_branch")


def inline_state_branch(nodes):
    """Replaces the If that picks zero state or the given h and c with its
    given-state branch: the runner always passes h and c."""
    out = []
    found = 0
    for node in nodes:
        if node.op_type == "If":
            given = attribute_graph(node, "then_branch")
            if any(n.op_type == "LSTM" for n in given.node):
                found += 1
                if len(given.output) != len(node.output):
                    fail("state branch outputs do not match its If")
                out.extend(given.node)
                initializers.extend(given.initializer)
                for inner, outer in zip(given.output, node.output):
                    out.append(helper.make_node("Identity", [inner.name], [outer]))
                continue
        out.append(node)
    if found != 1:
        fail(f"expected one If holding the recurrent layers, found {found}")
    return out


def subgraph_inputs(node):
    """Names a node reads, including those its subgraphs read from outside."""
    names = set(node.input)
    for attribute in node.attribute:
        if attribute.type == onnx.AttributeProto.GRAPH:
            inner = attribute.g
            produced = {o for n in inner.node for o in n.output} | {t.name for t in inner.initializer}
            for n in inner.node:
                names |= {name for name in subgraph_inputs(n) if name not in produced}
    names.discard("")
    return names


def needed(nodes, outputs, stop):
    """The nodes that `outputs` depend on, in their original order, not
    looking past the names in `stop`."""
    producer = {o: i for i, n in enumerate(nodes) for o in n.output}
    keep = set()
    pending = [name for name in outputs]
    while pending:
        name = pending.pop()
        if name in stop or name not in producer or producer[name] in keep:
            continue
        keep.add(producer[name])
        pending.extend(subgraph_inputs(nodes[producer[name]]))
    return [n for i, n in enumerate(nodes) if i in keep]


class Rewriter:
    """Fresh names and constants for the nodes that replace convolutions."""

    def __init__(self, part):
        self.part = part
        self.counter = 0

    def name(self, hint):
        self.counter += 1
        return f"{self.part}_{hint}_{self.counter}"

    def const(self, array, hint="c"):
        name = self.name(hint)
        initializers.append(numpy_helper.from_array(np.asarray(array), name))
        return name


def conv_attributes(node):
    return {a.name: helper.get_attribute_value(a) for a in node.attribute}


def constants():
    return {t.name: numpy_helper.to_array(t) for t in initializers}


def slice_time(r, value, start, end, step=1):
    out = r.name("slice")
    node = helper.make_node("Slice", [value, r.const(np.array([start], np.int64)), r.const(np.array([end], np.int64)),
                                      r.const(np.array([1], np.int64)), r.const(np.array([step], np.int64))], [out])
    return node, out


def spectrogram_as_matmul(node, frame_length, r):
    """The strided convolution of the padded frame [batch, 1, length] with
    [bins, 1, kernel] filters, as windows [batch, windows, kernel] times the
    filters: one matrix product for the whole batch."""
    a = conv_attributes(node)
    weight = constants()[node.input[1]]
    bins, _, kernel = weight.shape
    stride = a["strides"][0]
    if a.get("group", 1) != 1 or a.get("pads", [0, 0]) != [0, 0] or len(node.input) != 2 or kernel % stride:
        fail("the spectrogram convolution is not the plain strided one expected")
    windows = (frame_length - kernel) // stride + 1
    blocks = windows - 1 + kernel // stride
    nodes = []
    used = r.name("used")
    nodes.append(helper.make_node("Slice", [node.input[0], r.const(np.array([0], np.int64)),
                                            r.const(np.array([blocks * stride], np.int64)),
                                            r.const(np.array([2], np.int64))], [used]))
    blocked = r.name("blocks")
    nodes.append(helper.make_node("Reshape", [used, r.const(np.array([0, blocks, stride], np.int64))], [blocked]))
    parts = []
    for j in range(kernel // stride):
        n, out = slice_time(r, blocked, j, j + windows)
        nodes.append(n)
        parts.append(out)
    framed = r.name("windows")
    nodes.append(helper.make_node("Concat", parts, [framed], axis=2))
    product = r.name("spectrum")
    nodes.append(helper.make_node("MatMul", [framed, r.const(weight[:, 0, :].T.copy())], [product]))
    nodes.append(helper.make_node("Transpose", [product], [node.output[0]], perm=[0, 2, 1]))
    return nodes


def conv_time_major(node, x, out, r):
    """One convolution of the stack on [batch, time, channels] values."""
    a = conv_attributes(node)
    table = constants()
    weight = table[node.input[1]]
    bias = table[node.input[2]] if len(node.input) > 2 and node.input[2] else None
    out_channels, in_per_group, kernel = weight.shape
    group = a.get("group", 1)
    stride = a.get("strides", [1])[0]
    pads = a.get("pads", [0, 0])
    if a.get("dilations", [1]) != [1]:
        fail(f"{node.name}: dilated convolution")
    nodes = []
    if group == 1 and kernel == 1 and pads == [0, 0]:
        if stride > 1:
            n, x = slice_time(r, x, 0, np.iinfo(np.int64).max, stride)
            nodes.append(n)
        product = r.name("pointwise") if bias is not None else out
        nodes.append(helper.make_node("MatMul", [x, r.const(weight[:, :, 0].T.copy())], [product]))
    elif group == out_channels and in_per_group == 1 and stride == 1 and pads == [(kernel - 1) // 2] * 2 and kernel % 2:
        pad = pads[0]
        padded = r.name("padded")
        nodes.append(helper.make_node("Pad", [x, r.const(np.array([0, pad, 0, 0, pad, 0], np.int64))], [padded]))
        terms = []
        for j in range(kernel):
            # Tap j reads the padded values from j to j + time.
            end = j - 2 * pad if j < 2 * pad else np.iinfo(np.int64).max
            n, tap = slice_time(r, padded, j, end)
            nodes.append(n)
            scaled = r.name("tap")
            nodes.append(helper.make_node("Mul", [tap, r.const(weight[:, 0, j].copy())], [scaled]))
            terms.append(scaled)
        product = r.name("depthwise") if bias is not None else out
        nodes.append(helper.make_node("Sum", terms, [product]))
    else:
        fail(f"{node.name}: a convolution of a kind this does not rewrite")
    if bias is not None:
        nodes.append(helper.make_node("Add", [product, r.const(bias.copy())], [out]))
    return nodes


def depthwise_as_banded_matmul(node, x, out, steps, r):
    """The stack's first depthwise convolution, on its input as the
    spectrogram gives it, [batch, channels, time]: per channel one product of
    the batch's rows with a banded [time, time] matrix of that channel's taps
    (the zero padding is the band's missing corners), all channels in one
    batched matrix product. Leaves [batch, time, channels] values for the rest
    of the stack."""
    table = constants()
    weight = table[node.input[1]]
    channels, _, kernel = weight.shape
    pad = conv_attributes(node)["pads"][0]
    # Output step t reads input step t - pad + j with tap j.
    band = np.zeros((channels, steps, steps), np.float32)
    for t in range(steps):
        for j in range(kernel):
            if 0 <= t - pad + j < steps:
                band[:, t - pad + j, t] = weight[:, 0, j]
    by_channel, product = r.name("by_channel"), r.name("banded")
    nodes = [
        helper.make_node("Transpose", [x], [by_channel], perm=[1, 0, 2]),
        helper.make_node("MatMul", [by_channel, r.const(band)], [product]),
    ]
    bias = table[node.input[2]] if len(node.input) > 2 and node.input[2] else None
    time_major = r.name("depthwise") if bias is not None else out
    nodes.append(helper.make_node("Transpose", [product], [time_major], perm=[1, 2, 0]))
    if bias is not None:
        nodes.append(helper.make_node("Add", [time_major, r.const(bias.copy())], [out]))
    return nodes


def batch_front(nodes, cut):
    """The front's nodes rewritten for batches (see the top of this file)."""
    r = Rewriter("front")
    producer = {o: n for n in nodes for o in n.output}
    pads = [n for n in nodes if n.op_type == "Pad"]
    if len(pads) != 1:
        fail("expected one padding of the frame")
    pad = constants()[pads[0].input[1]].tolist()
    if len(pad) != 8 or any(pad[i] for i in (0, 1, 2, 4, 5, 6)):
        fail("the frame's padding is not on its samples only")
    frame_length = 480 + pad[3] + pad[7]
    a = conv_attributes([n for n in nodes if n.op_type == "Conv"][0])
    windows = (frame_length - a["kernel_shape"][0]) // a["strides"][0] + 1

    convs = [n for n in nodes if n.op_type == "Conv"]
    spectrogram = convs[0]
    # The stack starts at what its first depthwise convolution reads.
    depthwise = [n for n in convs if conv_attributes(n).get("group", 1) > 1]
    if not depthwise or depthwise[0].input[0] not in producer:
        fail("no convolution stack")
    start = depthwise[0].input[0]
    start_at = nodes.index(producer[start]) + 1

    out = []
    for node in nodes[:start_at]:
        out.extend(spectrogram_as_matmul(node, frame_length, r) if node is spectrogram else [node])
    renamed = {start: r.name("time_major")}
    out.append(helper.make_node("Transpose", [start], [renamed[start]], perm=[0, 2, 1]))
    for node in nodes[start_at:]:
        if node.op_type not in ("Conv", "Relu", "Add"):
            fail(f"{node.name}: a {node.op_type} in the convolution stack")
        inputs = [renamed.get(name, name) for name in node.input]
        if any(name not in renamed for name in node.input[:1 if node.op_type == "Conv" else None]):
            fail(f"{node.name} reads a value from outside the stack")
        result = r.name("stack")
        renamed[node.output[0]] = result
        if node is depthwise[0]:
            # 258 channels over few steps: as shifted multiply-adds this one
            # alone took a third of the front.
            out.extend(depthwise_as_banded_matmul(node, start, result, windows, r))
        elif node.op_type == "Conv":
            out.extend(conv_time_major(node, inputs[0], result, r))
        else:
            out.append(helper.make_node(node.op_type, inputs, [result]))
    if cut not in renamed:
        fail("the cut is not at the end of the convolution stack")
    out.append(helper.make_node("Transpose", [renamed[cut]], [FEATURES], perm=[0, 2, 1]))
    return out


def layer_of_state(node, state):
    """Which layer's state a recurrent layer starts from: the index of the
    slice of `state` it reads."""
    producer = {o: n for n in node_list for o in n.output}
    index = 5 if state == "h" else 6
    sliced = producer.get(node.input[index])
    table = constants()
    if sliced is None or sliced.op_type != "Slice" or sliced.input[0] != state:
        fail(f"a recurrent layer does not start from a slice of {state}")
    start, end = (int(table[name][0]) for name in sliced.input[1:3])
    axes = [int(a) for a in table[sliced.input[3]]] if len(sliced.input) > 3 else [0]
    if axes != [0] or end != start + 1:
        fail(f"a recurrent layer reads more than one layer of {state}")
    return start


def tail_weights(source, nodes, lstms):
    """The recurrent layers' and the decoder's weights, as a model with no
    inputs whose outputs are those constants. The runner reads them once and
    does the tail's one time step itself: a run of the runtime per frame costs
    more than the step's arithmetic."""
    r = Rewriter("tail")
    table = constants()
    outputs = []
    for k, lstm in enumerate(lstms):
        if layer_of_state(lstm, "h") != k or layer_of_state(lstm, "c") != k:
            fail("the recurrent layers do not take the state in their order")
        attributes = conv_attributes(lstm)
        direction = attributes.pop("direction", b"forward")
        if (direction != b"forward" or attributes.pop("hidden_size", None) != 64
                or attributes.pop("input_forget", 0) != 0 or attributes.pop("layout", 0) != 0 or attributes):
            fail("a recurrent layer is not a plain forward LSTM of 64 units")
        if len(lstm.input) != 7 or lstm.input[4]:
            fail("a recurrent layer takes sequence lengths or peepholes")
        weights = [table.get(name) for name in lstm.input[1:4]]
        if any(w is None for w in weights) or [w.shape for w in weights] != [(1, 256, 64), (1, 256, 64), (1, 512)]:
            fail("a recurrent layer's weights are not 64 by 64 in four gates")
        for suffix, w in zip("wrb", weights):
            outputs.append((f"lstm{k}_{suffix}", w[0].astype(np.float32)))
    producer = {o: n for n in nodes for o in n.output}
    sigmoids = [n for n in nodes if n.op_type == "Sigmoid"]
    decoder = producer.get(sigmoids[0].input[0]) if len(sigmoids) == 1 else None
    if decoder is None or decoder.op_type != "Conv" or len(decoder.input) != 3:
        fail("the decoder is not one convolution and a sigmoid")
    weight = table[decoder.input[1]]
    bias = table[decoder.input[2]]
    if weight.shape != (1, 64, 1) or bias.shape != (1,):
        fail("the decoder is not 64 channels to one")
    # The decoder reads the top layer's output through a ReLU and reshapes
    # only; at one time step that output is the layer's new h.
    value, relus = decoder.input[0], 0
    while producer.get(value) is not None and producer[value].op_type != "LSTM":
        step = producer[value]
        if step.op_type not in ("Relu", "Transpose", "Squeeze", "Unsqueeze", "Identity"):
            fail(f"the decoder reads its input through a {step.op_type}")
        relus += step.op_type == "Relu"
        value = step.input[0]
    if value != lstms[1].output[0] or relus != 1:
        fail("the decoder does not read the top layer's output through one ReLU")
    outputs.append(("decoder_w", weight[0, :, 0].astype(np.float32)))
    outputs.append(("decoder_b", bias.astype(np.float32)))

    body = [helper.make_node("Identity", [r.const(value)], [name]) for name, value in outputs]
    return make_model(source, "silero_tail_weights", body, [],
                      [helper.make_tensor_value_info(name, TensorProto.FLOAT, list(value.shape))
                       for name, value in outputs])


def make_model(source, name, nodes, inputs, outputs):
    read = set()
    for node in nodes:
        read |= subgraph_inputs(node)
    # Every value a part reads must come from its own inputs, nodes or constants.
    known = {i.name for i in inputs} | {o for n in nodes for o in n.output} | {t.name for t in initializers}
    if read - known:
        fail(f"{name} reads values it does not have: {sorted(read - known)}")
    graph = helper.make_graph(nodes, name, inputs, outputs,
                              [t for t in initializers if t.name in read])
    model = helper.make_model(graph, opset_imports=[o for o in source.opset_import if o.domain in ("", "ai.onnx")])
    model.ir_version = source.ir_version
    onnx.checker.check_model(model)
    return model


def save(model, path):
    # Written beside and renamed, so an interrupted run leaves no half model.
    temporary = path + ".tmp"
    onnx.save(model, temporary)
    os.replace(temporary, path)


def main():
    if len(sys.argv) != 4:
        fail("usage: split_silero_vad.py MODEL FRONT_OUT TAIL_OUT")
    source = onnx.load(sys.argv[1])
    branch = sixteen_khz_branch(source.graph)
    initializers.extend(source.graph.initializer)
    initializers.extend(branch.initializer)
    nodes = inline_state_branch(list(branch.node))
    node_list.extend(nodes)
    names = [t.name for t in initializers]
    if len(names) != len(set(names)):
        fail("constants of the branches share names")

    lstms = [n for n in nodes if n.op_type == "LSTM"]
    if len(lstms) != 2:
        fail(f"expected two recurrent layers, found {len(lstms)}")
    # The first layer reads the features as [time, batch, channels]; the cut is
    # at the value that transpose reads, laid out [batch, channels, time].
    producer = {o: n for n in nodes for o in n.output}
    transpose = producer.get(lstms[0].input[0])
    if transpose is None or transpose.op_type != "Transpose":
        fail("the first recurrent layer does not read a transpose")
    cut = transpose.input[0]

    outputs = [o.name for o in branch.output]
    if len(outputs) != 3:
        fail("the 16 kHz branch does not give output, hn and cn")

    front_nodes = batch_front(needed(nodes, [cut], {"input"}), cut)
    front = make_model(source, "silero_front", front_nodes,
                       [helper.make_tensor_value_info("input", TensorProto.FLOAT, ["batch", 480])],
                       [helper.make_tensor_value_info(FEATURES, TensorProto.FLOAT, ["batch", 64, "steps"])])

    tail = tail_weights(source, nodes, lstms)
    save(front, sys.argv[2])
    save(tail, sys.argv[3])


initializers = []
node_list = []

if __name__ == "__main__":
    main()
