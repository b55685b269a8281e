// Renders the last label of a ZPL file to PNG: node render.js in.zpl out.png widthMm heightMm dpmm
const fs = require("node:fs");
const { ready } = require("zpl-renderer-js");

async function main() {
    const [input, output, widthMm, heightMm, dpmm] = process.argv.slice(2);
    const zpl = fs.readFileSync(input, "utf8");
    const { api } = await ready;
    const labels = await api.zplToBase64MultipleAsync(zpl, Number(widthMm), Number(heightMm), Number(dpmm));
    if (!labels.length) throw new Error("no label rendered");
    fs.writeFileSync(output, Buffer.from(labels[labels.length - 1], "base64"));
}

main().then(() => process.exit(0), (err) => {
    console.error(String(err));
    process.exit(1);
});
