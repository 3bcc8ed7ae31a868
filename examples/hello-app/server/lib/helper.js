module.exports = { helper: 42 };
